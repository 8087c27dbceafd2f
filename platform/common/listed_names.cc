// The DOS names one search has listed: an exact record, names in blocks
// found through a table of tagged slots.
#include "platform/common/listed_names.h"

#include <cstdlib>
#include <cstring>

enum : uint32_t {
	FIRST_SLOTS = 64,
	FIRST_BLOCK_PLACES = 16,
	FETCH_AHEAD = 8, // names whose slots a rebuild fetches before it fills them
	PLACE_BITS = 24,
	PLACE_MASK = (1u << PLACE_BITS) - 1,
	MOST_NAMES = PLACE_MASK - 1,
};

// A 64-bit hash of a key: its two words mixed (so that its low bits pick
// slots evenly and its top bits tag them).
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

// `block` grown or shrunk to `size` bytes, as realloc does, from where
// `names` takes its memory; null, with `block` kept, when none can be had.
static void *resize(const ListedNames *names, void *block, size_t size)
{
	return names->reallocate != nullptr ? names->reallocate(block, size) : realloc(block, size);
}

static FoldedName &name_at(const ListedNames *names, uint32_t place)
{
	return names->blocks[place / BLOCK_NAMES][place % BLOCK_NAMES];
}

// Starts the fetch of the memory at `address` into the cache, where the
// compiler has a way to; `for_writing`: it will be written.
static void fetch_early(const void *address, bool for_writing)
{
#if defined(__GNUC__)
	if (for_writing)
		__builtin_prefetch(address, 1);
	else
		__builtin_prefetch(address, 0);
#else
	(void)address;
	(void)for_writing;
#endif
}

void begin_listing(ListedNames *names)
{
	if (names->count > 0)
		memset(names->slots, 0, names->slot_count * sizeof *names->slots);
	names->count = 0;
	names->grow_at = names->slot_count / 4 * 3;
}

void end_listing(ListedNames *names)
{
	for (uint32_t i = 0; i < names->block_capacity; i++)
		free(names->blocks[i]);
	free(names->blocks);
	free(names->slots);
	names->blocks = nullptr;
	names->block_capacity = 0;
	names->count = 0;
	names->slots = nullptr;
	names->slot_count = 0;
	names->grow_at = 0;
}

// The slot where `key` of hash `hash` stands, or the empty one where it would go.
static uint32_t *slot_of(const ListedNames *names, const FoldedName &key, uint64_t hash)
{
	uint32_t mask = names->slot_count - 1;
	uint32_t tag = tag_of(hash);
	for (uint32_t i = static_cast<uint32_t>(hash) & mask;; i = (i + 1) & mask) {
		uint32_t slot = names->slots[i];
		if (slot == 0 ||
		    ((slot & ~PLACE_MASK) == tag && memcmp(name_at(names, (slot & PLACE_MASK) - 1).bytes, key.bytes, DOS_NAME_MAX) == 0))
			return &names->slots[i];
	}
}

// Grows the slot table to `slot_count` (a power of two) and sets it up anew
// from the blocks, each name's slot fetched FETCH_AHEAD names before it is
// filled; false, with the old table kept, when no memory can be had. The
// table grows in place where the host can (its pages kept, only the new
// ones taken).
static bool grow_slots(ListedNames *names, uint32_t slot_count)
{
	size_t size = size_t{slot_count} * sizeof *names->slots;
	auto slots = static_cast<uint32_t *>(resize(names, names->slots, size));
	if (slots == nullptr)
		return false;
	memset(slots, 0, size);
	names->slots = slots;
	names->slot_count = slot_count;
	uint32_t mask = slot_count - 1;
	uint64_t hashes[FETCH_AHEAD];
	for (uint32_t place = 0; place < names->count + FETCH_AHEAD; place++) {
		if (place >= FETCH_AHEAD) {
			uint32_t filled = place - FETCH_AHEAD;
			uint64_t hash = hashes[filled % FETCH_AHEAD];
			uint32_t i = static_cast<uint32_t>(hash) & mask;
			while (slots[i] != 0)
				i = (i + 1) & mask;
			slots[i] = tag_of(hash) | (filled + 1);
		}
		if (place < names->count) {
			uint64_t hash = name_hash(name_at(names, place));
			fetch_early(&slots[static_cast<uint32_t>(hash) & mask], true);
			hashes[place % FETCH_AHEAD] = hash;
		}
	}
	return true;
}

// Doubles the places for blocks; false, with the old ones kept, when no memory could be had.
static bool grow_blocks(ListedNames *names)
{
	uint32_t capacity = names->block_capacity == 0 ? uint32_t{FIRST_BLOCK_PLACES} : names->block_capacity * 2;
	auto blocks = static_cast<FoldedName **>(resize(names, names->blocks, capacity * sizeof *names->blocks));
	if (blocks == nullptr)
		return false;
	memset(blocks + names->block_capacity, 0, (capacity - names->block_capacity) * sizeof *names->blocks);
	names->blocks = blocks;
	names->block_capacity = capacity;
	return true;
}

// Makes room for one more name: the table grown once 3/4 full (`*rebuilt`
// says it was set up anew; where it cannot grow, it is kept as it is for
// the rest of the search while it keeps an empty slot), and a block where
// the last one is full. False when there is no room.
static bool make_room(ListedNames *names, bool *rebuilt)
{
	if (names->count >= MOST_NAMES)
		return false;
	uint32_t after = names->count + 1;
	if (after > names->grow_at) {
		bool grown = grow_slots(names, names->slot_count == 0 ? uint32_t{FIRST_SLOTS} : names->slot_count * 2);
		*rebuilt = grown;
		names->grow_at = grown ? names->slot_count / 4 * 3 : UINT32_MAX;
	}
	if (after >= names->slot_count)
		return false;
	if (names->count % BLOCK_NAMES != 0)
		return true;
	uint32_t block = names->count / BLOCK_NAMES;
	if (block == names->block_capacity && !grow_blocks(names))
		return false;
	if (names->blocks[block] == nullptr)
		names->blocks[block] = static_cast<FoldedName *>(resize(names, nullptr, BLOCK_NAMES * sizeof(FoldedName)));
	return names->blocks[block] != nullptr;
}

void expect_name(const ListedNames *names, const char *capitals)
{
	if (names->slot_count == 0)
		return;
	FoldedName key;
	memcpy(key.bytes, capitals, DOS_NAME_MAX);
	fetch_early(&names->slots[static_cast<uint32_t>(name_hash(key)) & (names->slot_count - 1)], false);
}

bool list_once(ListedNames *names, const char *capitals)
{
	FoldedName key;
	memcpy(key.bytes, capitals, DOS_NAME_MAX);
	uint64_t hash = name_hash(key);
	uint32_t *slot = names->slot_count > 0 ? slot_of(names, key, hash) : nullptr;
	if (slot != nullptr && *slot != 0)
		return false;
	bool rebuilt = false;
	if (!make_room(names, &rebuilt))
		return true;
	if (rebuilt)
		slot = slot_of(names, key, hash);
	name_at(names, names->count) = key;
	*slot = tag_of(hash) | (names->count + 1);
	names->count++;
	return true;
}
