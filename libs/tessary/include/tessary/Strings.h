// An array of Strings whose slots grow in steps of 256 items.
#pragma once

#include "tessary/String.h"

#include <cstdint>
#include <vector>

class Strings
{
public:
    static constexpr uint64_t kCapacityStep = 256;

    Strings() = default;
    Strings(const Strings& other);
    Strings(Strings&&) noexcept = default;
    Strings& operator=(const Strings& other);
    Strings& operator=(Strings&&) noexcept = default;
    ~Strings() { Clear(); }

    uint64_t Count() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    uint64_t Capacity() const { return m_items.capacity(); }
    // Item at index; the index must be below Count().
    String& operator[](uint64_t index);
    const String& operator[](uint64_t index) const;
    String* begin() { return m_items.data(); }
    String* end() { return m_items.data() + m_items.size(); }
    const String* begin() const { return m_items.data(); }
    const String* end() const { return m_items.data() + m_items.size(); }

    // Appends a copy of text (null gives an empty item); returns the new item.
    String& Add(const char* text);
    String& Add(const String& text) { return Add(text.c_str()); }
    // Appends n empty items.
    void AddEmpty(uint64_t n);
    // Capacity becomes at least n, rounded up to a multiple of 256.
    void Reserve(uint64_t n);
    // Removes the item and moves the later ones down; false when out of range.
    bool RemoveAt(uint64_t index);
    // Removes every item, last first; the slots stay allocated.
    void Clear();

    // Index of the first item at or after start equal to text; -1 when none.
    int64_t Find(const char* text, uint64_t start = 0, bool exact = true) const;
    // Index of an equal item, or of text appended when there was none.
    int64_t AddUnique(const char* text, bool exact = true);
    // Every item becomes its Trim().
    void TrimAll();
    // Removes the empty items, keeping the order of the others.
    void RemoveEmpty();
    // The items with separator between them, and once more at the end when
    // trailing is set.
    String Join(const char* separator, bool trailing = false) const;
    // Appends the pieces of text cut at every occurrence of separator, the last
    // piece included even when empty; an empty separator appends text whole and
    // an empty text appends nothing. Returns the number of items appended.
    uint64_t Split(const char* text, const char* separator);

private:
    void MakeRoomForOne();

    std::vector<String> m_items;
};
