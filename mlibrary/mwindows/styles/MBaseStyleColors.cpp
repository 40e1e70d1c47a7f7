#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MXmlItem.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MControlValue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

//==============================================================================
// Style colours: the main colours in effect, the standard colours with their contrasting second
// set, the state alphas, and the colour queries of the style interface. All arithmetic is on
// 8-bit channels; "brightness" is the largest of R, G and B.
//==============================================================================

namespace
{
/** Exchanges light and dark with hue and saturation kept: brightness V becomes 255 - V; black becomes white. */
MColor InvertBrightness(MColor color) noexcept
{
    const int v = color.GetMaxChannel();
    if (v == 0)
        return MColor(255, 255, 255, color.A);
    const auto scale = [v](unsigned char c) { return static_cast<unsigned char>(c * (255 - v) / v); };
    return MColor(scale(color.R), scale(color.G), scale(color.B), color.A);
}

/** The colour brought to full brightness (white when it is black). */
MColor FullBrightness(MColor color) noexcept
{
    const int v = color.GetMaxChannel();
    if (v == 0)
        return MColor(255, 255, 255, color.A);
    const auto scale = [v](unsigned char c) { return static_cast<unsigned char>(c * 255 / v); };
    return MColor(scale(color.R), scale(color.G), scale(color.B), color.A);
}

/** Whether a text starts with a number (after blanks and a sign), as a style file writes one. */
bool StartsWithNumber(const std::string& text) noexcept
{
    std::size_t i = text.find_first_not_of(" \t\r\n");
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i < text.size() && (text[i] == '.' || text[i] == ','))
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

/**
 * A state alpha of the colors element: the fallback when it is absent or no finite number (a
 * text without a number would read as 0 and hide whatever the alpha fades), otherwise limited
 * to 0 ... 255, beyond which no factor can make an alpha stronger.
 */
float ReadStateAlpha(MXmlItem& colors, const char* name, float fallback)
{
    if (!colors.HasAttribute(MStringAndHashT<24>(MStringT<60>(name))))
        return fallback;
    const MVariant& value = colors.GetAttribute();
    const MStringT<24>* text = value.GetText();
    const double alpha = value.GetDouble();
    if ((text != nullptr && !StartsWithNumber(text->GetSTDString())) || !std::isfinite(alpha))
        return fallback;
    return static_cast<float>(std::clamp(alpha, 0.0, 255.0));
}

/** color blended with mix by mix's alpha; color keeps its own alpha. */
MColor Blend(MColor color, MColor mix) noexcept
{
    const unsigned a = mix.A;
    if (a == 255)
        return MColor(mix.R, mix.G, mix.B, color.A);
    if (a == 0)
        return color;
    const auto channel = [a](unsigned c, unsigned m) { return static_cast<unsigned char>((c * (255 - a) + m * a) >> 8); };
    return MColor(channel(color.R, mix.R), channel(color.G, mix.G), channel(color.B, mix.B), color.A);
}

/** The colour rebuilt with other hue and saturation and the given value; alpha kept. */
MColor WithHSV(MColor color, unsigned char hue, unsigned char saturation, unsigned char value) noexcept
{
    color.SetHSV(hue, saturation, value);
    return color;
}

unsigned char ScaleAlpha(unsigned char alpha, int amount) noexcept
{
    return static_cast<unsigned char>(((alpha + 1) * (amount & 255)) >> 8);
}
} // namespace

//==============================================================================
// Derivation during Initialize

void MBaseStyle::DeriveMainColors()
{
    for (int i = 0; i < 5; ++i)
        MainColors[i] = InvertColors ? InvertBrightness(ConfiguredMainColors[i]) : ConfiguredMainColors[i];
}

void MBaseStyle::DeriveTextAndShapeColors()
{
    MColor first, second;
    if (Metrics[MStyleMetrics::NoColor2ForTextAndShapes] != 0)
    {
        first = MColor(255, 255, 255, 255);
        second = MColor(0, 0, 0, 255);
    }
    else
    {
        const MColor color = MainColors[2];
        // The partner is the colour at full brightness for a dark colour, black for a light one;
        // the brighter of the two goes to the first set.
        if (color.GetMaxChannel() < 128)
        {
            first = FullBrightness(color);
            second = color;
        }
        else
        {
            first = color;
            second = MColor(0, 0, 0, color.A);
        }
    }
    StandardColors[0][MStdColor::Text] = StandardColors[0][MStdColor::Shape] = first;
    StandardColors[1][MStdColor::Text] = StandardColors[1][MStdColor::Shape] = second;
}

void MBaseStyle::LoadStandardColors(MXmlItem& colors)
{
    const unsigned char textValue = StandardColors[0][MStdColor::Text].GetMaxChannel();
    static constexpr const char* Names[3] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i)
    {
        MColor color;
        color.ParseString(colors.GetAttribute(MStringAndHashT<24>(MStringT<60>(Names[i])), MStringT<60>()));
        unsigned char hue, saturation, value;
        color.GetHSV(hue, saturation, value);
        StandardColors[0][MStdColor::Red + i] = WithHSV(color, hue, saturation, textValue);
        StandardColors[1][MStdColor::Red + i] = WithHSV(color, hue, saturation, 128);
    }
    static constexpr const char* AlphaNames[4] = {"disabledalpha", "focusedalpha", "highlightedalpha", "clickedalpha"};
    for (int i = 0; i < 4; ++i)
        StateAlphas[i] = ReadStateAlpha(colors, AlphaNames[i], 1.0f);
    DisabledTextAlpha = ReadStateAlpha(colors, "disabledtextalpha", StateAlphas[DisabledAlpha]);
}

//==============================================================================
// State factor

double MBaseStyle::GetStateFactor(MControlState::Set state, bool text) const noexcept
{
    double factor = state.Has(MControlState::StateEnabled) ? 1.0 : text ? DisabledTextAlpha : StateAlphas[DisabledAlpha];
    if (state.Has(MControlState::StateFocused))
        factor *= StateAlphas[FocusedAlpha];
    if (state.Has(MControlState::StateHover))
        factor *= StateAlphas[HighlightedAlpha];
    if (state.Has(MControlState::StatePressed))
        factor *= StateAlphas[ClickedAlpha];
    return factor;
}

unsigned char MBaseStyle::ApplyStateFactor(int alpha, MControlState::Set state, bool text) const noexcept
{
    const double value = alpha * GetStateFactor(state, text);
    return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
}

//==============================================================================
// Colour queries

MColor MBaseStyle::GetColor(MStdColor::Enum color, MControl* control, MControlState::Set state)
{
    const int index = color >= 0 && color < MStdColor::Count ? color : MStdColor::Shape;
    if (control == nullptr)
        return StandardColors[0][index];
    MColor result = StandardColors[IsInverted(*control, state) ? 1 : 0][index];
    result.A = ApplyStateFactor(result.A, state, index == MStdColor::Text);
    return result;
}

MColor MBaseStyle::GetInactiveColor(MControl*)
{
    MColor color = MainColors[4];
    color.A = static_cast<unsigned char>((color.A * 128 + 128) >> 8);
    return color;
}

MColor MBaseStyle::AdjustColor(MColor color, MControl* control, MControlState::Set state)
{
    color.A = ApplyStateFactor(color.A, state);
    const bool bright = StandardColors[0][MStdColor::Shape].GetMaxChannel() >= 129;
    // A drawer without a control (markup measured or painted outside a control) has nothing to
    // be inverted: it counts as not inverted.
    const bool inverted = control != nullptr && IsInverted(*control, state);
    const int target = inverted != bright ? 255 : 0;
    if (std::abs(color.GetMaxChannel() - target) >= 140)
    {
        unsigned char hue, saturation, value;
        color.GetHSV(hue, saturation, value);
        color.SetHSV(hue, std::min<unsigned char>(saturation, 128), target == 255 ? 255 : 96);
    }
    return color;
}

bool MBaseStyle::IsInverted(MControl& control, MControlState::Set)
{
    return control.Flags.Inverted != control.Flags.Highlight;
}

MColor MBaseStyle::ComputeValueButtonColor(MControl& control, int colorizeSetting, int alphaSetting, bool selector)
{
    MColor color = control.GetColor(MStdColor::Shape);
    const int colorize = colorizeSetting < 0 ? Metrics[MStyleMetrics::ValueButtonColorize] : colorizeSetting;
    if (colorize > 0)
    {
        unsigned char hue, saturation, value;
        color.GetHSV(hue, saturation, value);
        color.SetHSV(hue, std::max<unsigned char>(saturation, 64), std::max<unsigned char>(value, 64));
        MColor highlight = MainColors[3];
        highlight.A = ScaleAlpha(highlight.A, colorize);
        highlight.GetHSV(hue, saturation, value);
        color = Blend(color, WithHSV(highlight, hue, saturation, color.GetMaxChannel()));
    }
    const MColor own = control.GetColorizeValue();
    if (own.A != 0)
    {
        unsigned char hue, saturation, value, colorHue, colorSaturation, colorValue;
        own.GetHSV(hue, saturation, value);
        color.GetHSV(colorHue, colorSaturation, colorValue);
        color = Blend(color, WithHSV(own, hue, static_cast<unsigned char>(((saturation + 1) * colorSaturation) >> 8),
                                     color.GetMaxChannel()));
    }
    // A value button's setting of 0 keeps the alpha; a selector's makes the colour transparent.
    if (alphaSetting != 0 || selector)
        color.A = ScaleAlpha(color.A, alphaSetting < 0 ? Metrics[MStyleMetrics::ValueButtonAlpha] : alphaSetting);
    return color;
}

MColor MBaseStyle::GetValueButtonColor(MControlValue& control)
{
    return ComputeValueButtonColor(control, control.ButtonColorize, control.ButtonAlpha, false);
}

MColor MBaseStyle::GetSelectorColor(MSelector& selector)
{
    return ComputeValueButtonColor(selector, selector.SelectionColorize, selector.SelectionAlpha, true);
}

MColor MBaseStyle::ComputeBarMeterColor(MControl& control)
{
    MColor color = control.GetColor(MStdColor::Shape);
    const int colorize = Metrics[MStyleMetrics::BarMeterColorize] & 255;
    if (colorize == 0)
        return color;
    unsigned char hue, saturation, value;
    color.GetHSV(hue, saturation, value);
    color.SetHSV(hue, std::max<unsigned char>(saturation, 64),
                 std::max<unsigned char>(value, static_cast<unsigned char>(Metrics[MStyleMetrics::BarMeterMinLightness])));
    MColor background = MainColors[0];
    background.A = ScaleAlpha(background.A, colorize);
    background.GetHSV(hue, saturation, value);
    return Blend(color, WithHSV(background, hue, saturation, color.GetMaxChannel()));
}
