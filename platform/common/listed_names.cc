// The matches of one search and which of them are listed: noted in order,
// then decided at once by sorting a key of each.
#include "platform/common/listed_names.h"

#include <cstdlib>
#include <cstring>

enum : uint32_t {
	FIRST_BLOCK_PLACES = 16,
	PLACE_BITS = 24,
	PLACE_MASK = (1u << PLACE_BITS) - 1,
	MOST_MATCHES = PLACE_MASK,
	HASH_SHIFT = 32, // a key: 32 bits of hash, then the place in its low 24 bits
	HASH_MASK_LOW = 0xffffffffu,
	SMALL_PART = 32, // parts this small are sorted by insertion, whose keys are in order of place already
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
	for (uint32_t i = 0; i < names->block_count; i++)
		free(names->blocks[i]);
	free(names->blocks);
	free(names->keys);
	free(names->scratch);
	names->blocks = nullptr;
	names->block_count = 0;
	names->block_places = 0;
	names->keys = nullptr;
	names->scratch = nullptr;
	names->scratch_capacity = 0;
	names->count = 0;
	names->key_capacity = 0;
	names->next = 0;
}

static NotedMatch *match_at(const ListedNames *names, uint32_t place)
{
	return &names->blocks[place / BLOCK_MATCHES][place % BLOCK_MATCHES];
}

// Makes room for the next match: a new block where the last one is full
// (one kept from an earlier search, else a new one), so that no match is
// ever moved and no old block is held beside a new one. False when there
// is no room.
static bool make_room(ListedNames *names)
{
	if (names->count >= MOST_MATCHES)
		return false;
	uint32_t block = names->count / BLOCK_MATCHES;
	if (names->count % BLOCK_MATCHES != 0 || block < names->block_count)
		return true;
	if (block == names->block_places) {
		uint32_t places = names->block_places == 0 ? uint32_t{FIRST_BLOCK_PLACES} : names->block_places * 2;
		auto grown = static_cast<NotedMatch **>(resize(names, names->blocks, places * sizeof *names->blocks));
		if (grown == nullptr)
			return false;
		names->blocks = grown;
		names->block_places = places;
	}
	auto matches = static_cast<NotedMatch *>(resize(names, nullptr, BLOCK_MATCHES * sizeof(NotedMatch)));
	if (matches == nullptr)
		return false;
	names->blocks[names->block_count++] = matches;
	return true;
}

bool note_match(ListedNames *names, const char *capitals, unsigned char attribute)
{
	if (!make_room(names))
		return false;
	NotedMatch *match = match_at(names, names->count++);
	memcpy(match->capitals, capitals, DOS_NAME_MAX);
	match->attribute = attribute;
	return true;
}

// The key of the match at `place`: 32 bits of its name's hash above its place.
static uint64_t key_of(const ListedNames *names, uint32_t place)
{
	return (name_hash(match_at(names, place)->capitals) & ~uint64_t{HASH_MASK_LOW}) | place;
}

// The number of top bits of the hash that split `count` keys into parts:
// up to 8 (256 parts), parts of about 1,024 keys, so that each fits the
// caches and none is too small to sort.
static int part_bits(uint32_t count)
{
	int bits = 0;
	while (bits < 8 && (count >> (bits + 10)) != 0)
		bits++;
	return bits;
}

// The part of `key` by its top `bits` bits.
static uint32_t part_of(uint64_t key, int bits)
{
	return bits == 0 ? 0 : static_cast<uint32_t>(key >> (64 - bits));
}

// The 24 bits of a key's hash that its part is sorted by (those below the
// top byte), which keys of one hash share.
static uint32_t sorted_bits(uint64_t key)
{
	return static_cast<uint32_t>(key >> HASH_SHIFT) & 0xffffff;
}

// Sorts the `count` keys of one part so that keys of one hash stand
// together, in the order they stand (that of their places): a small part by
// insertion, a larger one by the 24 bits of sorted_bits, from the lowest
// byte up, each byte's pass moving them between `keys` and `scratch`; the
// part fits the caches, so each pass reads and writes in order.
static void sort_part(uint64_t *keys, uint32_t count, uint64_t *scratch)
{
	if (count <= SMALL_PART) {
		for (uint32_t i = 1; i < count; i++) {
			uint64_t key = keys[i];
			uint32_t j = i;
			for (; j > 0 && keys[j - 1] > key; j--)
				keys[j] = keys[j - 1];
			keys[j] = key;
		}
		return;
	}
	uint64_t *from = keys, *to = scratch;
	for (int shift = HASH_SHIFT; shift < 56; shift += 8) {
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
	if (from != keys)
		memcpy(keys, from, size_t{count} * sizeof *keys);
}

// Puts the keys of the matches noted into `names->keys` so that keys of
// one hash stand together, in the order of their places: each key is made
// twice, first to count the keys of each part (part_bits), then to be
// written straight into its part, and each part is sorted on its own
// through scratch memory of the largest part's size. False when the memory
// cannot be had.
static bool sort_keys(ListedNames *names)
{
	uint32_t count = names->count;
	if (count > names->key_capacity) {
		auto keys = static_cast<uint64_t *>(resize(names, names->keys, size_t{count} * sizeof *names->keys));
		if (keys == nullptr)
			return false;
		names->keys = keys;
		names->key_capacity = count;
	}
	int bits = part_bits(count);
	uint32_t parts = 1u << bits;
	uint32_t next[256] = {};
	for (uint32_t place = 0; place < count; place++)
		next[part_of(key_of(names, place), bits)]++;
	uint32_t ends[256], largest = 0;
	for (uint32_t part = 0, at = 0; part < parts; part++) {
		largest = next[part] > largest ? next[part] : largest;
		uint32_t n = next[part];
		next[part] = at;
		at += n;
		ends[part] = at;
	}
	if (largest > names->scratch_capacity) {
		auto scratch = static_cast<uint64_t *>(resize(names, names->scratch, size_t{largest} * sizeof(uint64_t)));
		if (scratch == nullptr)
			return false;
		names->scratch = scratch;
		names->scratch_capacity = largest;
	}
	uint64_t *keys = names->keys;
	for (uint32_t place = 0; place < count; place++) {
		uint64_t key = key_of(names, place);
		keys[next[part_of(key, bits)]++] = key;
	}
	for (uint32_t part = 0, start = 0; part < parts; start = ends[part], part++)
		sort_part(keys + start, ends[part] - start, names->scratch);
	return true;
}

// Of keys[first] to keys[end - 1], which share the bits their parts are
// sorted by (those of one hash in the order of their places), marks each
// match whose name an earlier one of them has, as a twin.
static void mark_twins(ListedNames *names, const uint64_t *keys, uint32_t first, uint32_t end)
{
	for (uint32_t later = first + 1; later < end; later++) {
		NotedMatch *match = match_at(names, static_cast<uint32_t>(keys[later] & PLACE_MASK));
		for (uint32_t earlier = first; earlier < later; earlier++)
			if (memcmp(match_at(names, static_cast<uint32_t>(keys[earlier] & PLACE_MASK))->capitals, match->capitals,
				   DOS_NAME_MAX) == 0) {
				match->attribute |= TWIN;
				break;
			}
	}
}

void decide_listing(ListedNames *names)
{
	if (!sort_keys(names))
		return;
	// Keys of one hash stand together, among those that share the bits their
	// parts are sorted by: where more than one does, their names may be one.
	const uint64_t *keys = names->keys;
	for (uint32_t first = 0, end; first < names->count; first = end) {
		for (end = first + 1; end < names->count && sorted_bits(keys[end]) == sorted_bits(keys[first]); end++)
			;
		if (end - first > 1)
			mark_twins(names, keys, first, end);
	}
}

bool next_listed(ListedNames *names, char capitals[DOS_NAME_MAX + 1], unsigned char *attribute)
{
	while (names->next < names->count) {
		const NotedMatch *match = match_at(names, names->next++);
		if (match->attribute & TWIN)
			continue;
		memcpy(capitals, match->capitals, DOS_NAME_MAX);
		capitals[DOS_NAME_MAX] = '\0';
		*attribute = match->attribute;
		return true;
	}
	return false;
}
