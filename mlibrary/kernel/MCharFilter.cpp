/*
 * Implements the shared character filters as stateless constant objects behind one interface.
 * Callers reach them through the public references, ask about one character at a time and read a
 * mask of key groups to offer.
 */
#include "kernel/MCharFilter.h"

namespace
{
constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
constexpr bool IsLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

class AllFilter final : public MCharFilter::Interface
{
public:
    bool IsGoodCharacter(MChar) const override { return true; }
    uint8_t GetCharacterMask() const override { return 23; }
};

class AlphaStrictFilter final : public MCharFilter::Interface
{
public:
    bool IsGoodCharacter(MChar c) const override { return IsDigit(c.Code) || IsLetter(c.Code); }
    // Joins the groups for letters (1) and digits (2), matching the two tests above.
    uint8_t GetCharacterMask() const override { return 3; }
};

class IntegerFilter final : public MCharFilter::Interface
{
public:
    // The minus passes at any position, because a filter sees no neighbours: "1-2" is accepted
    // character by character.
    bool IsGoodCharacter(MChar c) const override { return IsDigit(c.Code) || c.Code == u'-'; }
    uint8_t GetCharacterMask() const override { return 2; }
};

class FloatFilter final : public MCharFilter::Interface
{
public:
    bool IsGoodCharacter(MChar c) const override
    {
        return IsDigit(c.Code) || c.Code == u'-' || c.Code == u'.' || c.Code == u',';
    }
    uint8_t GetCharacterMask() const override { return 6; }
};

// Constant-initialised, so the filters are usable from any static initialiser.
constinit const AllFilter AllInstance;
constinit const AlphaStrictFilter AlphaStrictInstance;
constinit const IntegerFilter IntegerInstance;
constinit const FloatFilter FloatInstance;
} // namespace

// Binding to constant-initialised objects needs no run-time code, so these references are usable
// from static initialisers too.
const MCharFilter::Interface& MCharFilter::All = AllInstance;
const MCharFilter::Interface& MCharFilter::AlphaStrict = AlphaStrictInstance;
const MCharFilter::Interface& MCharFilter::Integer = IntegerInstance;
const MCharFilter::Interface& MCharFilter::Float = FloatInstance;
