// The matches of one search and which of them are listed: noted in order,
// then decided at once by sorting a key of each.
#include "platform/common/listed_names.h"

#include <cstdlib>
#include <cstring>

enum : uint32_t {
	FIRST_CAPACITY = 256,
	PLACE_BITS = 24,
	PLACE_MASK = (1u << PLACE_BITS) - 1,
	MOST_MATCHES = PLACE_MASK,
};

enum : unsigned char { TWIN = 0x80 }; // in a noted match's attribute, above DOS's bits

// A 64-bit hash of a name of DOS_NAME_MAX bytes: its two words mixed.
static uint64_t name_hash(const char *name)
{
	uint64_t low;
	uint32_t high;
	memcpy(&low, name, sizeof low);
	memcpy(&high, name + sizeof low, sizeof high);
	uint64_t hash = (low ^ (uint64_t{high} << 29 | high)) * 0x9e3779b97f4a7c15ULL;
	hash ^= hash >> 32;
	hash *= 0xd6e8feb86659fd93ULL;
	hash ^= hash >> 32;
	return hash;
}

// `block` grown to `size` bytes, as realloc does, from where `names` takes
// its memory; null, with `block` kept, when none can be had.
static void *resize(const ListedNames *names, void *block, size_t size)
{
	return names->reallocate != nullptr ? names->reallocate(block, size) : realloc(block, size);
}

void begin_listing(ListedNames *names)
{
	names->count = 0;
	names->next = 0;
}

void end_listing(ListedNames *names)
{
	free(names->matches);
	free(names->keys);
	free(names->scratch);
	names->matches = nullptr;
	names->keys = nullptr;
	names->scratch = nullptr;
	names->scratch_capacity = 0;
	names->count = 0;
	names->capacity = 0;
	names->key_capacity = 0;
	names->next = 0;
}

bool note_match(ListedNames *names, const char *capitals, unsigned char attribute)
{
	if (names->count == names->capacity) {
		if (names->capacity >= MOST_MATCHES)
			return false;
		uint32_t capacity = names->capacity == 0 ? uint32_t{FIRST_CAPACITY} : names->capacity * 2;
		if (capacity > MOST_MATCHES)
			capacity = MOST_MATCHES;
		auto grown = static_cast<NotedMatch *>(resize(names, names->matches, capacity * sizeof(NotedMatch)));
		if (grown == nullptr)
			return false;
		names->matches = grown;
		names->capacity = capacity;
	}
	NotedMatch *match = &names->matches[names->count++];
	memcpy(match->capitals, capitals, DOS_NAME_MAX);
	match->attribute = attribute;
	return true;
}

// Sorts the `count` keys of one part (the same top byte) by their hash
// bits below it, from the lowest byte up, each byte's pass moving them to
// `scratch` and back; the part fits the caches, so each pass reads and
// writes in order. Keys of one hash end in no particular order.
static void sort_part(uint64_t *keys, uint32_t count, uint64_t *scratch)
{
	uint64_t *from = keys, *to = scratch;
	for (int shift = PLACE_BITS; shift < 56; shift += 8) {
		uint32_t starts[256] = {};
		for (uint32_t i = 0; i < count; i++)
			starts[(from[i] >> shift) & 0xff]++;
		for (uint32_t part = 0, at = 0; part < 256; part++) {
			uint32_t n = starts[part];
			starts[part] = at;
			at += n;
		}
		for (uint32_t i = 0; i < count; i++)
			to[starts[(from[i] >> shift) & 0xff]++] = from[i];
		uint64_t *swap = from;
		from = to;
		to = swap;
	}
	// An even number of passes: the keys are back where they started.
	static_assert((56 - PLACE_BITS) / 8 % 2 == 0, "the passes end in `keys`");
}

// Sorts `count` keys by their hash bits (those above PLACE_BITS): in place
// into 256 parts by the top byte, each key swapped straight into its part,
// then each part on its own (sort_part) through scratch memory of the
// largest part's size. False when that memory cannot be had.
static bool sort_keys(ListedNames *names, uint64_t *keys, uint32_t count)
{
	uint32_t ends[256] = {};
	for (uint32_t i = 0; i < count; i++)
		ends[keys[i] >> 56]++;
	uint32_t next[256], largest = 0;
	for (uint32_t part = 0, at = 0; part < 256; part++) {
		next[part] = at;
		at += ends[part];
		largest = ends[part] > largest ? ends[part] : largest;
		ends[part] = at;
	}
	if (largest > names->scratch_capacity) {
		auto scratch = static_cast<uint64_t *>(resize(names, names->scratch, size_t{largest} * sizeof(uint64_t)));
		if (scratch == nullptr)
			return false;
		names->scratch = scratch;
		names->scratch_capacity = largest;
	}
	for (uint32_t part = 0; part < 256; part++) {
		while (next[part] < ends[part]) {
			uint64_t key = keys[next[part]];
			uint32_t its_part = static_cast<uint32_t>(key >> 56);
			while (its_part != part) {
				uint64_t displaced = keys[next[its_part]];
				keys[next[its_part]++] = key;
				key = displaced;
				its_part = static_cast<uint32_t>(key >> 56);
			}
			keys[next[part]++] = key;
		}
	}
	for (uint32_t part = 0, start = 0; part < 256; start = ends[part], part++)
		sort_part(keys + start, ends[part] - start, names->scratch);
	return true;
}

// Of keys[first] to keys[end - 1], all of one hash, marks each match whose
// name a match met before it has, as a twin.
static void mark_twins(ListedNames *names, const uint64_t *keys, uint32_t first, uint32_t end)
{
	for (uint32_t i = first; i < end; i++) {
		uint32_t place = static_cast<uint32_t>(keys[i] & PLACE_MASK);
		NotedMatch *match = &names->matches[place];
		for (uint32_t j = first; j < end; j++) {
			uint32_t other = static_cast<uint32_t>(keys[j] & PLACE_MASK);
			if (other < place && memcmp(names->matches[other].capitals, match->capitals, DOS_NAME_MAX) == 0) {
				match->attribute |= TWIN;
				break;
			}
		}
	}
}

void decide_listing(ListedNames *names)
{
	uint32_t count = names->count;
	if (count > names->key_capacity) {
		auto keys = static_cast<uint64_t *>(resize(names, names->keys, size_t{count} * sizeof *names->keys));
		if (keys == nullptr)
			return;
		names->keys = keys;
		names->key_capacity = count;
	}
	uint64_t *keys = names->keys;
	for (uint32_t place = 0; place < count; place++)
		keys[place] = (name_hash(names->matches[place].capitals) & ~uint64_t{PLACE_MASK}) | place;
	if (!sort_keys(names, keys, count))
		return;
	// Keys of one hash stand together: where more than one does, their
	// names may be one.
	for (uint32_t first = 0, end; first < count; first = end) {
		for (end = first + 1; end < count && (keys[end] >> PLACE_BITS) == (keys[first] >> PLACE_BITS); end++)
			;
		if (end - first > 1)
			mark_twins(names, keys, first, end);
	}
}

bool next_listed(ListedNames *names, char capitals[DOS_NAME_MAX + 1], unsigned char *attribute)
{
	while (names->next < names->count) {
		const NotedMatch *match = &names->matches[names->next++];
		if (match->attribute & TWIN)
			continue;
		memcpy(capitals, match->capitals, DOS_NAME_MAX);
		capitals[DOS_NAME_MAX] = '\0';
		*attribute = match->attribute;
		return true;
	}
	return false;
}
