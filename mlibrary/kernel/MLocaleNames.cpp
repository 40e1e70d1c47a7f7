/*
 * Holds the two keyword tables that give languages and countries their numbers, and the lookups
 * that turn a keyword back into its number. A value becomes text by indexing its table, and text
 * becomes a value through a parser instantiated on that same table, so both directions agree
 * without a second list. The tables are constant, and neither lookup needs an earlier call to set
 * anything up. The two types differ in their fallback: text that names nothing becomes English for
 * a language but Default for a country.
 */
#include "kernel/MLocale.h"

#include "kernel/MKeywordResolver.h"

// The keyword tables of languages and countries. The order is the value and is not wholly
// alphabetical ("C" is language 1, "Nynorsk" the last; "IvoryCoast" stands among the C countries).

const char* const MLocale::Language::Names[MLocale::Language::Count] = {
    // 0-9
    "Default", "C", "Abkhazian", "Afan", "Afar",
    "Afrikaans", "Albanian", "Amharic", "Arabic", "Armenian",
    // 10-19
    "Assamese", "Aymara", "Azerbaijani", "Bashkir", "Basque",
    "Bengali", "Bhutani", "Bihari", "Bislama", "Breton",
    // 20-29
    "Bulgarian", "Burmese", "Byelorussian", "Cambodian", "Catalan",
    "Chinese", "Corsican", "Croatian", "Czech", "Danish",
    // 30-39
    "Dutch", "English", "Esperanto", "Estonian", "Faroese",
    "Fiji", "Finnish", "French", "Frisian", "Gaelic",
    // 40-49
    "Galician", "Georgian", "German", "Greek", "Greenlandic",
    "Guarani", "Gujarati", "Hausa", "Hebrew", "Hindi",
    // 50-59
    "Hungarian", "Icelandic", "Indonesian", "Interlingua", "Interlingue",
    "Inuktitut", "Inupiak", "Irish", "Italian", "Japanese",
    // 60-69
    "Javanese", "Kannada", "Kashmiri", "Kazakh", "Kinyarwanda",
    "Kirghiz", "Korean", "Kurdish", "Kurundi", "Laothian",
    // 70-79
    "Latin", "Latvian", "Lingala", "Lithuanian", "Macedonian",
    "Malagasy", "Malay", "Malayalam", "Maltese", "Maori",
    // 80-89
    "Marathi", "Moldavian", "Mongolian", "Nauru", "Nepali",
    "Norwegian", "Occitan", "Oriya", "Pashto", "Persian",
    // 90-99
    "Polish", "Portuguese", "Punjabi", "Quechua", "RhaetoRomance",
    "Romanian", "Russian", "Samoan", "Sangho", "Sanskrit",
    // 100-109
    "Serbian", "SerboCroatian", "Sesotho", "Setswana", "Shona",
    "Sindhi", "Singhalese", "Siswati", "Slovak", "Slovenian",
    // 110-119
    "Somali", "Spanish", "Sundanese", "Swahili", "Swedish",
    "Tagalog", "Tajik", "Tamil", "Tatar", "Telugu",
    // 120-129
    "Thai", "Tibetan", "Tigrinya", "Tonga", "Tsonga",
    "Turkish", "Turkmen", "Twi", "Uigur", "Ukrainian",
    // 130-139
    "Urdu", "Uzbek", "Vietnamese", "Volapuk", "Welsh",
    "Wolof", "Xhosa", "Yiddish", "Yoruba", "Zhuang",
    // 140-141
    "Zulu", "Nynorsk",
};

// Inserting or removing an entry shifts the value of each one after it, so Count and the
// enumerators must move with it: Tuvalu opens its block at 220, which puts UnitedKingdom at 224
// and UnitedStates at 225. The compiler rejects more than Count entries but accepts fewer, and
// fills the rest with null pointers. A lost comma has that effect too, because it joins two
// neighbouring keywords into one string. The pointers are constant-initialised, so constructors of
// static objects can already read the table.
const char* const MLocale::Country::Names[MLocale::Country::Count] = {
    // 0-9
    "Default", "Afghanistan", "Albania", "Algeria", "AmericanSamoa",
    "Andorra", "Angola", "Anguilla", "Antarctica", "AntiguaAndBarbuda",
    // 10-19
    "Argentina", "Armenia", "Aruba", "Australia", "Austria",
    "Azerbaijan", "Bahamas", "Bahrain", "Bangladesh", "Barbados",
    // 20-29
    "Belarus", "Belgium", "Belize", "Benin", "Bermuda",
    "Bhutan", "Bolivia", "BosniaAndHerzegowina", "Botswana", "BouvetIsland",
    // 30-39
    "Brazil", "BritishIndianOceanTerritory", "BruneiDarussalam", "Bulgaria", "BurkinaFaso",
    "Burundi", "Cambodia", "Cameroon", "Canada", "CapeVerde",
    // 40-49
    "CaymanIslands", "CentralAfricanRepublic", "Chad", "Chile", "China",
    "ChristmasIsland", "CocosIslands", "Colombia", "Comoros", "DemocraticRepublicOfCongo",
    // 50-59
    "PeoplesRepublicOfCongo", "CookIslands", "CostaRica", "IvoryCoast", "Croatia",
    "Cuba", "Cyprus", "CzechRepublic", "Denmark", "Djibouti",
    // 60-69
    "Dominica", "DominicanRepublic", "EastTimor", "Ecuador", "Egypt",
    "ElSalvador", "EquatorialGuinea", "Eritrea", "Estonia", "Ethiopia",
    // 70-79
    "FalklandIslands", "FaroeIslands", "Fiji", "Finland", "France",
    "MetropolitanFrance", "FrenchGuiana", "FrenchPolynesia", "FrenchSouthernTerritories", "Gabon",
    // 80-89
    "Gambia", "Georgia", "Germany", "Ghana", "Gibraltar",
    "Greece", "Greenland", "Grenada", "Guadeloupe", "Guam",
    // 90-99
    "Guatemala", "Guinea", "GuineaBissau", "Guyana", "Haiti",
    "HeardAndMcDonaldIslands", "Honduras", "HongKong", "Hungary", "Iceland",
    // 100-109
    "India", "Indonesia", "Iran", "Iraq", "Ireland",
    "Israel", "Italy", "Jamaica", "Japan", "Jordan",
    // 110-119
    "Kazakhstan", "Kenya", "Kiribati", "DemocraticRepublicOfKorea", "RepublicOfKorea",
    "Kuwait", "Kyrgyzstan", "Lao", "Latvia", "Lebanon",
    // 120-129
    "Lesotho", "Liberia", "LibyanArabJamahiriya", "Liechtenstein", "Lithuania",
    "Luxembourg", "Macau", "Macedonia", "Madagascar", "Malawi",
    // 130-139
    "Malaysia", "Maldives", "Mali", "Malta", "MarshallIslands",
    "Martinique", "Mauritania", "Mauritius", "Mayotte", "Mexico",
    // 140-149
    "Micronesia", "Moldova", "Monaco", "Mongolia", "Montserrat",
    "Morocco", "Mozambique", "Myanmar", "Namibia", "Nauru",
    // 150-159
    "Nepal", "Netherlands", "NetherlandsAntilles", "NewCaledonia", "NewZealand",
    "Nicaragua", "Niger", "Nigeria", "Niue", "NorfolkIsland",
    // 160-169
    "NorthernMarianaIslands", "Norway", "Oman", "Pakistan", "Palau",
    "PalestinianTerritory", "Panama", "PapuaNewGuinea", "Paraguay", "Peru",
    // 170-179
    "Philippines", "Pitcairn", "Poland", "Portugal", "PuertoRico",
    "Qatar", "Reunion", "Romania", "RussianFederation", "Rwanda",
    // 180-189
    "SaintKittsAndNevis", "StLucia", "StVincentAndTheGrenadines", "Samoa", "SanMarino",
    "SaoTomeAndPrincipe", "SaudiArabia", "Senegal", "Seychelles", "SierraLeone",
    // 190-199
    "Singapore", "Slovakia", "Slovenia", "SolomonIslands", "Somalia",
    "SouthAfrica", "SouthGeorgiaAndTheSouthSandwichIslands", "Spain", "SriLanka", "StHelena",
    // 200-209
    "StPierreAndMiquelon", "Sudan", "Suriname", "SvalbardAndJanMayenIslands", "Swaziland",
    "Sweden", "Switzerland", "SyrianArabRepublic", "Taiwan", "Tajikistan",
    // 210-219
    "Tanzania", "Thailand", "Togo", "Tokelau", "Tonga",
    "TrinidadAndTobago", "Tunisia", "Turkey", "Turkmenistan", "TurksAndCaicosIslands",
    // 220-229
    "Tuvalu", "Uganda", "Ukraine", "UnitedArabEmirates", "UnitedKingdom",
    "UnitedStates", "UnitedStatesMinorOutlyingIslands", "Uruguay", "Uzbekistan", "Vanuatu",
    // 230-239
    "VaticanCityState", "Venezuela", "VietNam", "BritishVirginIslands", "USVirginIslands",
    "WallisAndFutunaIslands", "WesternSahara", "Yemen", "Yugoslavia", "Zambia",
    // 240-240
    "Zimbabwe",
};

// The index of the matching keyword is the value itself: "German" is entry 42 and yields 42,
// although the enum has no enumerator for it. That is a valid value because the enum has int as
// its fixed underlying type. Code that switches over the result therefore needs a default case.
MLocale::Language::Enum MLocale::Language::ParseString(const MStringT<60>& text) noexcept
{
    // Inside this member Names means the language table. The fallback is 31, while the keyword
    // "Default" is an entry of its own and gives 0, so a caller can tell those two apart, but not
    // the text "English" from an unknown word.
    return Enum(MKeywordParser<Names>::Parse(text, English));
}

// Takes the same route over the country table, whose numbers are unrelated to the language ones:
// "Tonga" is 214 here and 123 as a language. A country value must not index the language names, as
// values from 142 up would read past their end.
MLocale::Country::Enum MLocale::Country::ParseString(const MStringT<60>& text) noexcept
{
    // The fallback equals the value of the keyword "Default", so a result of 0 does not show
    // whether the text was empty, unknown or said so itself; a caller that cares has to look at
    // the text.
    return Enum(MKeywordParser<Names>::Parse(text, Default));
}
