#pragma once

// The value interface that every value-editing control is bound to, and the persistence base
// beneath it.

#include "kernel/MCharFilter.h"
#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "mwindows/MWindowsForward.h"

//==============================================================================
/**
 * An object with an identifier that stores itself as one attribute of an XML element, named by
 * the identifier (compared without regard to letter case). Only what differs from the default is
 * written; reading an element without the attribute restores the default.
 */
class MStorable
{
public:
    MStorable() noexcept = default;
    MStorable(const MStorable&) = delete;
    MStorable& operator=(const MStorable&) = delete;
    virtual ~MStorable();

    /** The storage form: the text Store writes. The base gives an empty text. */
    virtual MStringT<60> GetString() const;

    /** Sets the object from its storage form. The base does nothing. */
    virtual void ParseString(const MStringT<60>& text);

    /** Sets the default; returns whether the object changed. */
    virtual bool SetDefault() = 0;

    /** True when the object equals its default. The base gives false. */
    virtual bool IsDefault() const;

    /**
     * Writing (the serialiser's direction flag set): sets the attribute named by the identifier on
     * the current element to GetString(), unless IsDefault(). Reading: ParseString of the
     * attribute's text when the element has it, otherwise SetDefault().
     */
    virtual void Store(MXmlStore& store);

    /** The identifier, "value" until a definition names another. */
    const MStringT<4>& GetIdentifier() const noexcept { return Identifier; }
    void SetIdentifier(const MStringT<60>& identifier) { Identifier = identifier; }

private:
    MStringT<4> Identifier = "value";
};

//==============================================================================
/**
 * A typed value that controls show and edit: a number, a unit quantity, an entry of a string list
 * or of an enumeration. Controls never look at the number: they ask for its text, its position
 * as a ratio from 0 to 1, its available values and its character filter, and change it only
 * through the setters. Setters return true when the value after the operation differs from the
 * value before, unless an operation says otherwise. Nothing throws; texts that cannot be read
 * leave the value unchanged or give a defined fallback.
 *
 * Two ratio spaces: the linear ratio runs evenly across the range; the shown ratio is what
 * controls display (ConvertRatio maps the first onto the second). ValueToRatio, GetRatio,
 * SetRatio, GetRatioText, ParseRatioText and GetOrigin work in the shown ratio.
 *
 * A value sends no notification: the control that changed it fires its own events. It has no
 * lock and is used on the thread of its owner (the GUI thread). It is owned by whoever created
 * it; a value bound to an outside variable must not outlive that variable.
 */
class MValue : public MStorable
{
public:
    MValue() noexcept = default;

    /** GetText(). */
    MStringT<60> GetString() const override;
    /** SetText_(text), then EnsureRange(). */
    void ParseString(const MStringT<60>& text) override;
    /** MStorable::Store, then EnsureRange() in both directions. */
    void Store(MXmlStore& store) override;

    /** Reads the value's settings from its element of a control definition; the base reads "id". */
    virtual void LoadDefinition(MXmlItem& item);

    /** The filter a text editor applies to typed characters; the base accepts every character. */
    virtual const MCharFilter::Interface& GetCharFilter() const;

    /** The text controls show; the base gives GetText_(). */
    virtual MStringT<60> GetText() const;

    /** The kind's text of the current value. */
    virtual MStringT<60> GetText_() const = 0;

    /** Sets the value from a text typed by the user. */
    virtual bool SetText_(const MStringT<60>& text) = 0;

    /** Adds kind-specific editing controls to the text-entry dialog before it is shown; the base adds none. */
    virtual void CustomizeTextEditor(MEditTextDialog& dialog);

    /** Corrects the value into its valid range. */
    virtual void EnsureRange() = 0;

    /** Steps the value by `direction` steps of a size that grows with `shift` (arrow buttons and keys). */
    virtual bool UpDown(int direction, int shift) = 0;

    /** Moves the value by `amount` fine units (mouse wheel and dragging). */
    virtual bool Increase(int amount) = 0;

    /** Sets the value from a tapped time interval; returns true when the value took it. The base refuses. */
    virtual bool SetTime(double seconds);

    /** Maps a linear ratio to the shown ratio; the base passes it unchanged. */
    virtual double ConvertRatio(double ratio) const;

    /** The inverse of ConvertRatio; the base passes it unchanged. */
    virtual double ConvertRatioBack(double ratio) const;

    /** ConvertRatioBack in place over `count` elements; the base changes nothing. */
    virtual void ConvertRatioBackArray(float* ratios, int count) const;
    virtual void ConvertRatioBackArray(double* ratios, int count) const;

    /** The shown ratio of a number; the base gives 0. */
    virtual double ValueToRatio(double number) const;

    /** The shown ratio of the current value, 0 to 1. */
    virtual double GetRatio() const = 0;

    /** The ratio at which controls draw the value; the base gives GetRatio(). */
    virtual double GetRatioVisual() const;

    /** Sets the value from a shown ratio. */
    virtual bool SetRatio(double ratio) = 0;

    /** The text of the value a ratio stands for; the value is not changed. */
    virtual MStringT<60> GetRatioText(double ratio) const = 0;

    /** The shown ratio of the value a text names; the value is not changed. */
    virtual double ParseRatioText(const MStringT<60>& text) const = 0;

    /** The shown ratio from which controls draw the value's arc or bar; the base gives 0. */
    virtual double GetOrigin() const;

    /** The number of discrete values the value offers (0 for continuous kinds). */
    virtual int GetAvailableValueCount() const = 0;

    /**
     * The text of available value `index`, which the value menus show (as a single-line text
     * content). The base gives GetRatioText of the entry's ratio: index ÷ (count − 1), or 0 when
     * fewer than two values are offered.
     */
    virtual MStringT<60> GetAvailableValueText(int index) const;

    /** Selects available value `index`; the base calls SetRatio with the entry's ratio. */
    virtual bool SetAvailableValue(int index);

    /** The number of columns of the menu of available values; 0 (the base) makes it a plain list. */
    virtual int GetOptimalColumnCount() const;

    /**
     * True when value controls treat the value as a set of discrete values (open the menu of
     * available values, cycle through them). Set for a bare value; the number kinds decide it.
     */
    bool IsValueSet() const noexcept { return ValueSet; }

protected:
    /** The ratio of available value `index` among `count`. */
    static double AvailableValueRatio(int index, int count) noexcept;

    bool ValueSet = true;
};
