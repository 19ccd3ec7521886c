// A growable array of plain values (pointers, integers, doubles) whose
// capacity is the first power of two from 64 that fits. Not thread-safe.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <typename T> class DynArray
{
    static_assert(std::is_trivially_copyable_v<T>, "DynArray holds plain values only");

public:
    static constexpr uint64_t kMinCapacity = 64;

    DynArray() = default;
    DynArray(const DynArray& other) { CopyFrom(other); }
    DynArray(DynArray&& other) noexcept
        : m_items(std::exchange(other.m_items, nullptr)), m_capacity(std::exchange(other.m_capacity, 0)),
          m_count(std::exchange(other.m_count, 0))
    {
    }
    DynArray& operator=(const DynArray& other)
    {
        if (this != &other)
        {
            m_count = 0;
            CopyFrom(other);
        }
        return *this;
    }
    DynArray& operator=(DynArray&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            m_items = std::exchange(other.m_items, nullptr);
            m_capacity = std::exchange(other.m_capacity, 0);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }
    ~DynArray() { Free(); }

    uint64_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    uint64_t Capacity() const { return m_capacity; }
    T* Data() { return m_items; }
    const T* Data() const { return m_items; }
    T& operator[](uint64_t index)
    {
        assert(index < m_count);
        return m_items[index];
    }
    const T& operator[](uint64_t index) const
    {
        assert(index < m_count);
        return m_items[index];
    }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    // When capacity < n, capacity becomes the first power of two from 64 that
    // is >= n and the elements are kept. Throws std::length_error when no such
    // capacity can be allocated, std::bad_alloc when memory runs out.
    void Reserve(uint64_t n)
    {
        if (m_capacity >= n)
            return;
        if (n > kMaxCount)
            throw std::length_error("DynArray too long");
        uint64_t capacity = kMinCapacity;
        while (capacity < n)
            capacity *= 2;
        T* items = new T[capacity];
        if (m_count)
            std::memcpy(static_cast<void*>(items), m_items, m_count * sizeof(T));
        delete[] m_items;
        m_items = items;
        m_capacity = capacity;
    }
    // Appends value, always leaving one spare element after it; returns its index.
    uint64_t Add(const T& value)
    {
        const T copy = value; // value may live in the array that Reserve replaces
        Reserve(m_count + 2);
        m_items[m_count] = copy;
        return m_count++;
    }
    uint64_t Push(const T& value) { return Add(value); }
    // Count becomes n; elements added this way start zeroed.
    void SetCount(uint64_t n)
    {
        Reserve(n);
        if (n > m_count)
            std::memset(static_cast<void*>(m_items + m_count), 0, (n - m_count) * sizeof(T));
        m_count = n;
    }
    // Count and capacity become 0 and the array is freed.
    void Free()
    {
        delete[] m_items;
        m_items = nullptr;
        m_capacity = 0;
        m_count = 0;
    }

private:
    // Largest power of two whose byte size still fits in 64 bits.
    static constexpr uint64_t kMaxCount = (uint64_t(1) << 62) / sizeof(T);

    void CopyFrom(const DynArray& other)
    {
        Reserve(other.m_count);
        if (other.m_count)
            std::memcpy(static_cast<void*>(m_items), other.m_items, other.m_count * sizeof(T));
        m_count = other.m_count;
    }

    T* m_items = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_count = 0;
};
