// The DOS names one search has listed: an exact set of the names listed
// from host names not in capitals, and a Bloom filter of the others.
#include "platform/common/listed_names.h"

#include <cstdlib>
#include <cstring>

enum {
	FILTER_BITS = FILTER_WORDS * 64,
	FILTER_PROBES = 8,  // bits set per name: about 1 in 2,000 false "maybe" at 32,768 names
	FIRST_CAPACITY = 256,
};

enum : uint32_t { PLACE_BITS = 24, PLACE_MASK = (1u << PLACE_BITS) - 1, MOST_NAMES = PLACE_MASK - 1 };

static FoldedName key_of(const char *name)
{
	FoldedName key;
	memcpy(key.bytes, name, DOS_NAME_MAX);
	return key;
}

// A 64-bit hash of a key: its two words mixed (so that its low bits pick
// slots evenly, its top bits tag them and its middle the filter's steps).
static uint64_t name_hash(const FoldedName &key)
{
	uint64_t low;
	uint32_t high;
	memcpy(&low, key.bytes, sizeof low);
	memcpy(&high, key.bytes + sizeof low, sizeof high);
	uint64_t hash = (low ^ (uint64_t{high} << 29 | high)) * 0x9e3779b97f4a7c15ULL;
	hash ^= hash >> 32;
	hash *= 0xd6e8feb86659fd93ULL;
	hash ^= hash >> 32;
	return hash;
}

static uint32_t tag_of(uint64_t hash)
{
	return static_cast<uint32_t>(hash >> 56) << PLACE_BITS;
}

void begin_listing(ListedNames *names)
{
	end_listing(names);
	if (names->filter_used)
		memset(names->filter, 0, sizeof names->filter);
	names->filter_used = false;
}

void end_listing(ListedNames *names)
{
	free(names->names);
	free(names->slots);
	names->names = nullptr;
	names->slots = nullptr;
	names->count = 0;
	names->capacity = 0;
	names->slot_count = 0;
}

// The slot where `key` of hash `hash` stands, or the empty one where it would go.
static uint32_t *slot_of(const ListedNames *names, const FoldedName &key, uint64_t hash)
{
	uint32_t mask = names->slot_count - 1;
	uint32_t tag = tag_of(hash);
	for (uint32_t i = static_cast<uint32_t>(hash) & mask;; i = (i + 1) & mask) {
		uint32_t slot = names->slots[i];
		if (slot == 0 ||
		    ((slot & ~PLACE_MASK) == tag && memcmp(names->names[(slot & PLACE_MASK) - 1].bytes, key.bytes, DOS_NAME_MAX) == 0))
			return &names->slots[i];
	}
}

static bool in_folded_set(const ListedNames *names, const FoldedName &key, uint64_t hash)
{
	return names->count > 0 && *slot_of(names, key, hash) != 0;
}

// Sets up a slot table of `slot_count` (a power of two) for the names held;
// false, with the old table kept, when no memory could be had.
static bool rebuild_slots(ListedNames *names, uint32_t slot_count)
{
	auto slots = static_cast<uint32_t *>(calloc(slot_count, sizeof *names->slots));
	if (slots == nullptr)
		return false;
	free(names->slots);
	names->slots = slots;
	names->slot_count = slot_count;
	for (uint32_t i = 0; i < names->count; i++) {
		uint64_t hash = name_hash(names->names[i]);
		*slot_of(names, names->names[i], hash) = tag_of(hash) | (i + 1);
	}
	return true;
}

// Adds `key` (not yet in the set) to the exact set; false when it cannot be noted.
static bool add_folded_name(ListedNames *names, const FoldedName &key, uint64_t hash)
{
	if (names->count >= MOST_NAMES)
		return false;
	if (names->count == names->capacity) {
		uint32_t capacity = names->capacity == 0 ? uint32_t{FIRST_CAPACITY} : names->capacity * 2;
		auto grown = static_cast<FoldedName *>(realloc(names->names, capacity * sizeof(FoldedName)));
		if (grown == nullptr)
			return false;
		names->names = grown;
		names->capacity = capacity;
	}
	if (names->count + 1 > names->slot_count / 2 &&
	    !rebuild_slots(names, names->slot_count == 0 ? uint32_t{2 * FIRST_CAPACITY} : names->slot_count * 2) &&
	    names->count + 1 >= names->slot_count)
		return false;
	names->names[names->count] = key;
	*slot_of(names, key, hash) = tag_of(hash) | (names->count + 1);
	names->count++;
	return true;
}

// The filter's bits for `hash`, by double hashing.
static uint32_t probe_bit(uint64_t hash, int probe)
{
	uint32_t first = static_cast<uint32_t>(hash);
	uint32_t step = static_cast<uint32_t>(hash >> 32) | 1;
	return (first + static_cast<uint32_t>(probe) * step) & (FILTER_BITS - 1);
}

static void add_to_filter(ListedNames *names, uint64_t hash)
{
	names->filter_used = true;
	for (int probe = 0; probe < FILTER_PROBES; probe++) {
		uint32_t bit = probe_bit(hash, probe);
		names->filter[bit / 64] |= uint64_t{1} << (bit % 64);
	}
}

static bool maybe_in_filter(const ListedNames *names, uint64_t hash)
{
	if (!names->filter_used)
		return false;
	for (int probe = 0; probe < FILTER_PROBES; probe++) {
		uint32_t bit = probe_bit(hash, probe);
		if ((names->filter[bit / 64] & (uint64_t{1} << (bit % 64))) == 0)
			return false;
	}
	return true;
}

bool list_once(ListedNames *names, const char *capitals, bool in_capitals, OtherSpellingListed other_listed,
	       void *context)
{
	FoldedName key = key_of(capitals);
	uint64_t hash = name_hash(key);
	if (in_folded_set(names, key, hash))
		return false;
	if (in_capitals) {
		add_to_filter(names, hash);
		return true;
	}
	if (maybe_in_filter(names, hash) && other_listed(context))
		return false;
	add_folded_name(names, key, hash);
	return true;
}
