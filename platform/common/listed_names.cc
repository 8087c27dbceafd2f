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

// A name as the set keeps it: its bytes, NUL-padded to DOS_NAME_MAX.
struct NameKey {
	char bytes[DOS_NAME_MAX];
};

static NameKey key_of(const char *name)
{
	NameKey key;
	memcpy(key.bytes, name, DOS_NAME_MAX);
	return key;
}

// A 64-bit hash of a key: its two words mixed (so that its low bits pick
// buckets evenly and its high bits the filter's steps).
static uint64_t name_hash(const NameKey &key)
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

static bool same_name(const char stored[DOS_NAME_MAX], const NameKey &key)
{
	return memcmp(stored, key.bytes, DOS_NAME_MAX) == 0;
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
	free(names->entries);
	free(names->buckets);
	names->entries = nullptr;
	names->buckets = nullptr;
	names->count = 0;
	names->capacity = 0;
	names->bucket_count = 0;
}

static bool in_folded_set(const ListedNames *names, const NameKey &name, uint64_t hash)
{
	if (names->count == 0)
		return false;
	for (uint32_t at = names->buckets[hash & (names->bucket_count - 1)]; at != 0; at = names->entries[at - 1].next)
		if (same_name(names->entries[at - 1].name, name))
			return true;
	return false;
}

// Links every entry into a new bucket array of `bucket_count` (a power of
// two); false, with the old array kept, when no memory could be had.
static bool rebuild_buckets(ListedNames *names, uint32_t bucket_count)
{
	auto buckets = static_cast<uint32_t *>(calloc(bucket_count, sizeof *names->buckets));
	if (buckets == nullptr)
		return false;
	free(names->buckets);
	names->buckets = buckets;
	names->bucket_count = bucket_count;
	for (uint32_t i = 0; i < names->count; i++) {
		NameKey key;
		memcpy(key.bytes, names->entries[i].name, DOS_NAME_MAX);
		uint32_t *bucket = &names->buckets[name_hash(key) & (bucket_count - 1)];
		names->entries[i].next = *bucket;
		*bucket = i + 1;
	}
	return true;
}

// Adds `name` (not yet in the set) to the exact set; false when no memory could be had.
static bool add_folded_name(ListedNames *names, const NameKey &name, uint64_t hash)
{
	if (names->count == names->capacity) {
		uint32_t capacity = names->capacity == 0 ? uint32_t{FIRST_CAPACITY} : names->capacity * 2;
		if (capacity <= names->capacity)
			return false;
		auto entries = static_cast<FoldedEntry *>(realloc(names->entries, capacity * sizeof(FoldedEntry)));
		if (entries == nullptr)
			return false;
		names->entries = entries;
		names->capacity = capacity;
	}
	// Longer chains serve when a larger bucket array cannot be had.
	if (names->count >= names->bucket_count && !rebuild_buckets(names, names->capacity) && names->bucket_count == 0)
		return false;
	FoldedEntry *entry = &names->entries[names->count];
	memcpy(entry->name, name.bytes, DOS_NAME_MAX);
	uint32_t *bucket = &names->buckets[hash & (names->bucket_count - 1)];
	entry->next = *bucket;
	*bucket = ++names->count;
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
	NameKey key = key_of(capitals);
	uint64_t hash = name_hash(key);
	if (in_folded_set(names, key, hash))
		return false;
	if (in_capitals) {
		add_to_filter(names, hash);
		return true;
	}
	if (maybe_in_filter(names, hash) && other_listed(context))
		return false;
	return add_folded_name(names, key, hash);
}
