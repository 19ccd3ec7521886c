// Lists of untyped pointers with a virtual element deleter. A list never
// deletes its items by itself: an owner calls DeleteAll. DynList<T> is the
// typed list of owned objects whose deleter deletes a T. Not thread-safe.
#pragma once

#include <cstdint>

class PtrList
{
public:
    // Entries are allocated in multiples of this many.
    static constexpr uint64_t kCapacityStep = 256;

    PtrList() = default;
    // Frees the entry array only; the items stay alive.
    virtual ~PtrList();
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    PtrList(PtrList&& other) noexcept;
    PtrList& operator=(PtrList&& other) noexcept;

    uint64_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    uint64_t Capacity() const { return m_capacity; }
    // Item at index; null when index is out of range.
    void* Item(uint64_t index) const { return index < m_count ? m_items[index] : nullptr; }
    void* const* begin() const { return m_items; }
    void* const* end() const { return m_items + m_count; }

    // Capacity becomes at least n, rounded up to a multiple of 256.
    // Throws std::length_error or std::bad_alloc when n cannot be allocated.
    void Reserve(uint64_t n);
    // Appends item; returns its index.
    uint64_t Add(void* item);
    uint64_t Push(void* item) { return Add(item); }
    // Stores item at index (index <= Count()), moving later entries up;
    // false, and nothing stored, when index is beyond the end.
    bool Insert(uint64_t index, void* item);
    // Index of the first entry equal to item at or after start; -1 when none.
    int64_t IndexOf(const void* item, uint64_t start = 0) const;
    bool Contains(const void* item) const { return IndexOf(item) >= 0; }
    // Removes the entry (not deleting its item); false when out of range.
    bool RemoveAt(uint64_t index);
    // Removes every entry equal to item, keeping the order of the others;
    // the item is not deleted. Returns the number of entries removed.
    uint64_t Remove(const void* item);
    // Takes the entry out of from and inserts it at to, at most at the last
    // index; false when from is out of range.
    bool Move(uint64_t from, uint64_t to);
    // Forgets every entry; the items stay alive and the array stays.
    void Clear() { m_count = 0; }
    // Forgets the last min(n, Count()) entries without deleting them.
    void DropLast(uint64_t n);

    // Deletes the entry's item through DeleteItem, then removes the entry.
    bool DeleteAt(uint64_t index);
    // DeleteAt of the last min(n, Count()) entries, the last one first.
    void DeleteLast(uint64_t n);
    // Deletes every item once, in the order of its first entry, however often
    // it stands in the list; the list ends empty.
    void DeleteAll();

protected:
    // Deletes one item; does nothing in a plain PtrList.
    virtual void DeleteItem(void* item);

private:
    void** m_items = nullptr;
    uint64_t m_count = 0;
    uint64_t m_capacity = 0;
};

// A list that owns objects of type T: DeleteItem deletes a T.
template <typename T> class DynList : public PtrList
{
public:
    T* Item(uint64_t index) const { return static_cast<T*>(PtrList::Item(index)); }
    T* operator[](uint64_t index) const { return Item(index); }
    T* First() const { return Item(0); }
    T* Last() const { return IsEmpty() ? nullptr : Item(Count() - 1); }

    uint64_t Add(T* item) { return PtrList::Add(item); }
    uint64_t Push(T* item) { return PtrList::Add(item); }
    bool Insert(uint64_t index, T* item) { return PtrList::Insert(index, item); }

    class Iterator
    {
    public:
        explicit Iterator(void* const* p) : m_p(p) {}
        T* operator*() const { return static_cast<T*>(*m_p); }
        Iterator& operator++()
        {
            ++m_p;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        void* const* m_p;
    };
    Iterator begin() const { return Iterator(PtrList::begin()); }
    Iterator end() const { return Iterator(PtrList::end()); }

protected:
    void DeleteItem(void* item) override { delete static_cast<T*>(item); }
};
