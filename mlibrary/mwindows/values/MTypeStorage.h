#pragma once

// The binding through which a value or a control either owns its datum or edits a variable
// that belongs to someone else.

/**
 * A datum of type T held in place, or a reference to a T held elsewhere, with a flag that says
 * whether the storage holds a value. U is the type in which values of T are passed (T itself for
 * numbers, int for short, double for float, a constant reference for larger types).
 *
 * Three ways to make one: empty (the own datum in use, no value held), holding a value (the own
 * datum in use, the flag set) and bound (`Bind`: an outside variable in use). Copying keeps a
 * binding and otherwise makes the copy use its own datum. Whoever adopts a bound storage must not
 * outlive the variable; the storage never owns or frees it. No lock: used on its owner's thread.
 */
template <class T, class U = T>
class MTypeStorage
{
public:
    /** Empty: the own datum (value-initialised) in use, no value held. */
    MTypeStorage() : OwnValue(), InUse(&OwnValue) {}

    /** Holding a value of its own. */
    MTypeStorage(U value) : OwnValue(value), InUse(&OwnValue), HoldsValue(true) {}

    /** Bound to a variable of someone else, which is then read and written directly. */
    static MTypeStorage Bind(T& variable)
    {
        MTypeStorage storage;
        storage.InUse = &variable;
        return storage;
    }

    /** Copies the own datum and the flag; a binding is kept, otherwise the copy uses its own datum. */
    MTypeStorage(const MTypeStorage& other)
        : OwnValue(other.OwnValue), InUse(other.IsBound() ? other.InUse : &OwnValue), HoldsValue(other.HoldsValue)
    {
    }

    MTypeStorage& operator=(const MTypeStorage& other)
    {
        if (this != &other)
        {
            OwnValue = other.OwnValue;
            InUse = other.IsBound() ? other.InUse : &OwnValue;
            HoldsValue = other.HoldsValue;
        }
        return *this;
    }

    /** The datum in use. */
    const T& Get() const noexcept { return *InUse; }

    /** Writes the datum in use; the flag is left as it is. */
    void Write(U value) { *InUse = value; }

    /** Writes the datum in use and sets the flag. */
    void Set(U value)
    {
        *InUse = value;
        HoldsValue = true;
    }

    /** True when the storage holds a value (set by every setter of a value, never cleared by one). */
    bool HasValue() const noexcept { return HoldsValue; }

    /** Sets the flag. */
    void MarkSet() noexcept { HoldsValue = true; }

    /** True when an outside variable is in use. */
    bool IsBound() const noexcept { return InUse != &OwnValue; }

    /** The datum in use, writable: for binding another storage or a control to the same variable. */
    T& GetVariable() noexcept { return *InUse; }

    /**
     * Takes another storage as a control's storage setter does: a binding is adopted, a held
     * value is written into the datum in use, an empty storage returns to the own datum, which
     * receives the value in use. The flag is left as it is. True when the value in use or the
     * binding changed.
     */
    bool Take(const MTypeStorage& other)
    {
        if (other.IsBound())
        {
            if (InUse == other.InUse)
                return false;
            InUse = other.InUse;
            return true;
        }
        if (other.HoldsValue)
        {
            if (*InUse == other.OwnValue)
                return false;
            *InUse = other.OwnValue;
            return true;
        }
        if (InUse == &OwnValue)
            return false;
        OwnValue = *InUse;
        InUse = &OwnValue;
        return true;
    }

    /**
     * Takes over another storage as a value does when it is built from one: a binding is kept;
     * otherwise the own datum receives the other's datum only when that holds a value, and
     * `fallback` when it does not. The flag is copied.
     */
    void Adopt(const MTypeStorage& other, U fallback)
    {
        HoldsValue = other.HoldsValue;
        if (other.IsBound())
        {
            InUse = other.InUse;
            return;
        }
        InUse = &OwnValue;
        OwnValue = other.HoldsValue ? T(other.OwnValue) : T(fallback);
    }

private:
    T OwnValue;
    T* InUse;
    bool HoldsValue = false;
};
