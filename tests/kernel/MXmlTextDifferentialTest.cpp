// The reader of the program's own records (MXmlItem::LoadXML with MXmlMarkup::WellFormed) held to
// libxml2 over generated documents: declarations, byte-order marks, processing instructions,
// document types with and without an internal subset, comments, CDATA sections, character and
// entity references, attributes (many, repeated), noncharacters, control characters and "]]>",
// each at every place a document has (before the root, inside elements, after the root). A
// document loads as the tree libxml2 reads, or both refuse it. And every tree that the writer
// (SaveXML) saves, random names and values with odd characters among them, is read by libxml2 as
// that tree.
//
// The runs are fixed: document i of a run has the seed KESTOWE_XML_DIFFERENTIAL_SEED + i (0 by
// default), and KESTOWE_XML_DIFFERENTIAL_RUNS documents and trees are tried (3,000 and 1,500 by
// default). A disagreement is told with its seed and the document cut down to a short one that
// still disagrees so (at most 20 of them), and KESTOWE_XML_DIFFERENTIAL_DOCUMENT reads the one
// document it holds in place of the generated ones.

#include "kernel/MXmlItem.h"

#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MVariant.h"
#include "MXmlLibxml2TestHelpers.h"
#include "MXmlTextTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
/** What a generated document or tree holds that may matter to a reader; a bit each. */
enum Feature : int
{
    ByteOrderMark,
    Declaration,
    DeclarationMisspelled,
    Comment,
    CommentWithDoubleHyphen,
    InstructionWithPseudoAttributes,
    InstructionWithText,
    InstructionEmpty,
    InstructionWithOpenQuote,
    InstructionWithoutBlank,
    InstructionNamedXml,
    InstructionTargetNoName,
    InstructionAfterRoot,
    DocumentType,
    DocumentTypeExternal,
    DocumentTypeSubset,
    DocumentTypeDeclarations,
    DocumentTypeMisspelled,
    PublicIdentifierOutOfRange,
    CData,
    CDataEndInText,
    CharacterReference,
    LongCharacterReference,
    ReferenceToNoCharacter,
    PredefinedEntity,
    DeclaredEntity,
    UndeclaredEntity,
    LoneAmpersandOrLess,
    Noncharacter,
    ControlCharacter,
    DeleteOrC1Control,
    BeyondBMP,
    LineEndInValue,
    ManyAttributes,
    RepeatedAttribute,
    NoXmlName,
    MisnestedEndTag,
    MarkupOutOfPlace,
    TextOutOfPlace,
    FeatureCount
};

const char* const FeatureNames[FeatureCount] = {
    "byte-order mark", "declaration", "misspelled declaration", "comment", "comment with \"--\"",
    "instruction with pseudo-attributes", "instruction with text", "empty instruction", "instruction with an open quote",
    "instruction without a blank after its target", "instruction named xml", "instruction target that is no name", "instruction after the root", "document type",
    "external document type", "internal subset", "declarations in the internal subset", "misspelled document type",
    "public identifier out of range", "CDATA", "\"]]>\" in text", "character reference", "long character reference",
    "reference to no character", "predefined entity", "declared entity", "undeclared entity", "lone \"&\" or \"<\"",
    "U+FFFE or U+FFFF", "control character", "DEL or C1 control", "character beyond the BMP", "line end in a value",
    "many attributes", "repeated attribute", "no XML name", "misnested end tag", "markup out of place", "text out of place",
};

using Features = uint64_t;

constexpr Features Bit(Feature feature)
{
    return Features{1} << feature;
}

/** How the reader and libxml2 read one document. */
enum class Verdict
{
    Agree,
    ReaderTakesWhatXmlRefuses,
    ReaderRefusesWhatXmlTakes,
    OtherTree,
};

const char* VerdictText(Verdict verdict)
{
    switch (verdict)
    {
    case Verdict::Agree:
        return "agree";
    case Verdict::ReaderTakesWhatXmlRefuses:
        return "the reader takes what libxml2 refuses";
    case Verdict::ReaderRefusesWhatXmlTakes:
        return "the reader refuses what libxml2 takes";
    case Verdict::OtherTree:
        return "the reader reads another tree than libxml2";
    }
    return "";
}

/** A way in which the reader reads documents that hold a feature, with a short document that shows it and why. */
struct Disagreement
{
    Feature Holds;
    Verdict Seen;
    const char* Document;
    const char* Why;
};

/**
 * Where the reader stands apart from XML for good, as the README's rules for a record say.
 * Besides these, element values are compared with their blanks collapsed, the texts that comments
 * and instructions part joined by a blank (TreeShape): a tree holds one value per element, which
 * the reader takes collapsed and trimmed.
 */
const Disagreement Leniencies[] = {
    {DeclaredEntity, Verdict::ReaderRefusesWhatXmlTakes, "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
     "an \"&\" of a record begins one of the five predefined entities or a character reference; an entity that the "
     "document type declares is none of them"},
    {UndeclaredEntity, Verdict::ReaderRefusesWhatXmlTakes, "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>",
     "the same rule: XML takes a reference to an entity that an external subset may declare, which no reader here loads"},
    {DocumentTypeDeclarations, Verdict::ReaderRefusesWhatXmlTakes, "<!DOCTYPE r [<!ATTLIST r t NMTOKEN #IMPLIED>]><r t=\" a \"/>",
     "a record's values are what their quotes hold and its references the five entities: the declarations of an "
     "internal subset, which default attributes, normalise values and declare entities, may be refused"},
    {CData, Verdict::OtherTree, "<r>a<![CDATA[b]]>c</r>",
     "an element holds one value, whose pieces between its comments, instructions, CDATA sections and child elements "
     "are joined by a blank"},
};

/** A number from the environment variable `name`, `fallback` when it is not set. */
uint64_t NumberFromEnvironment(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

/** Whether a disagreement of a document holding `features` is one of the leniencies. */
bool Allowed(Features features, Verdict verdict)
{
    for (const Disagreement& leniency : Leniencies)
        if ((features & Bit(leniency.Holds)) && verdict == leniency.Seen)
            return true;
    return false;
}

/** The names of the features set in `features`. */
std::string FeatureList(Features features)
{
    std::string list;
    for (int f = 0; f < FeatureCount; ++f)
        if (features & Bit(static_cast<Feature>(f)))
            list += (list.empty() ? "" : ", ") + std::string(FeatureNames[f]);
    return list;
}

/** Fixed-seed choices, the same on every platform. */
class Choices
{
public:
    explicit Choices(uint64_t seed) : Random(seed) {}

    /** A number below `n`. */
    int Below(int n) { return static_cast<int>(Random() % static_cast<uint64_t>(n)); }
    bool OneIn(int n) { return Below(n) == 0; }
    template <class T, size_t N>
    const T& Of(const T (&items)[N])
    {
        return items[Below(static_cast<int>(N))];
    }

private:
    std::mt19937_64 Random;
};

/** One generated document and what it holds. */
struct Document
{
    std::string Text;
    Features Holds = 0;
};

/** Generates the documents: mostly well-formed, with one odd piece or a few here and there. */
class DocumentGenerator
{
public:
    explicit DocumentGenerator(uint64_t seed) : Pick(seed) {}

    Document Make()
    {
        // Half of the documents are XML throughout; the others hold what XML refuses here and there.
        Clean = Pick.OneIn(2);
        Faults = Pick.OneIn(4) ? 3 : 1;
        // A third are laid out as the writer lays out a record, which the reader reads line by line.
        Tidy = Pick.OneIn(3);
        if (Pick.OneIn(20))
            Add(ByteOrderMark, "\xEF\xBB\xBF");
        if (Pick.Below(3) != 0)
            AddDeclaration();
        Misc(Place::Prolog);
        // A document type declares nothing the root must follow: a name of its own is well-formed.
        RootName = Pick.OneIn(6) ? Name() : std::string("r");
        if (Pick.Below(3) == 0)
        {
            AddDocumentType();
            Misc(Place::Prolog);
        }
        Element(RootName, 0);
        Misc(Place::AfterRoot);
        if (Pick.OneIn(8))
            Out.Text += Pick.Of({"\n", "\r\n", " ", ""});
        return Out;
    }

private:
    enum class Place
    {
        Prolog,
        Content,
        AfterRoot,
    };

    /** Which text a character goes into: each has its own delimiters. */
    enum class Context
    {
        Text,
        Value,
        Comment,
        CData,
        Instruction,
    };

    void Add(Feature feature, const std::string& text)
    {
        Out.Holds |= Bit(feature);
        Out.Text += text;
    }

    void Tag(Feature feature) { Out.Holds |= Bit(feature); }

    /**
     * Whether to put what XML refuses here: never in a clean document, else one time in `n` while
     * the document may take another (one or three in all, so that each can show what it does).
     */
    bool Fault(int n)
    {
        if (Clean || Faults == 0 || !Pick.OneIn(n))
            return false;
        --Faults;
        return true;
    }

    void AddDeclaration()
    {
        static const char* const fine[] = {
            "<?xml version=\"1.0\"?>",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
            "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n",
            "<?xml version=\"1.0\" standalone=\"no\" ?>\r\n",
            "<?xml  version = \"1.0\"\n encoding=\"UTF-8\"?>",
        };
        static const char* const misspelled[] = {
            "<?xml encoding=\"utf-8\"?>", "<?xml version=\"1.0\" standalone=\"maybe\"?>", "<?XML version=\"1.0\"?>",
            "<?xml version=\"1.0\"encoding=\"utf-8\"?>", "<?xml version=\"2.0\"?>", "<?xml version=\"1.0\" foo=\"1\"?>",
        };
        if (Fault(12))
            Add(DeclarationMisspelled, Pick.Of(misspelled));
        else
            Add(Declaration, Pick.Of(fine));
    }

    /** An XML name, or now and then a text that is none. */
    std::string Name()
    {
        static const char* const starts[] = {"a", "b", "x", "Z", "_", "q", "\xC3\xA9", "\xE6\x97\xA5", "\xCE\xA9"};
        static const char* const rest[] = {"a", "1", "-", ".", "_", "z", "\xC2\xB7", "\xCC\x80", "\xC3\xBC", "\xE2\x80\xBF"};
        if (Fault(40))
        {
            Tag(NoXmlName);
            static const char* const bad[] = {"1a", "-a", ".b", "a`b", "a\xC2\xA0" "b", "\xCC\x80x", "a\xC3\x97" "b", "a;b"};
            return Pick.Of(bad);
        }
        std::string name = Pick.OneIn(30) ? (Tag(BeyondBMP), Utf8Of(0x10000 + static_cast<uint32_t>(Pick.Below(0xE0000)))) : Pick.Of(starts);
        for (int n = Pick.Below(4); n > 0; --n)
            name += Pick.Of(rest);
        return name;
    }

    /** Blanks between parts of markup: at least one when `required`. */
    std::string Blanks(bool required)
    {
        static const char* const blanks[] = {" ", " ", "\n", "\t", "\r\n", "  ", "\r"};
        std::string text = required || Pick.OneIn(3) ? Pick.Of(blanks) : "";
        return text;
    }

    /** A character of a text in `context`, now and then one that XML refuses or that readers take apart. */
    std::string Character(Context context)
    {
        const int roll = Pick.Below(100);
        if (roll < 50)
            return std::string(1, static_cast<char>('a' + Pick.Below(26)));
        if (roll < 60)
            return Pick.Of({" ", " ", "\t", "\n", "\r\n", "\r", "  "});
        if (roll < 70)
        {
            static const char* const others[] = {"\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xEF\xBB\xBF", "\xE2\x80\xA8",
                                                 "\xEF\xB7\x90", "\xEF\xBF\xBD", ">", "\"", "'", "-", "?", "]", "=", "/"};
            return Pick.Of(others);
        }
        if (roll < 73)
            return Tag(BeyondBMP), Utf8Of(0x10000 + static_cast<uint32_t>(Pick.Below(0x100000)));
        if (roll < 75)
            return Tag(DeleteOrC1Control), Pick.OneIn(2) ? std::string("\x7F") : Utf8Of(0x80 + static_cast<uint32_t>(Pick.Below(32)));
        if (roll < 77 && Fault(1))
            return Tag(Noncharacter), Pick.OneIn(2) ? "\xEF\xBF\xBE" : "\xEF\xBF\xBF";
        if (roll < 79 && Fault(1))
            return Tag(ControlCharacter), std::string(1, Pick.Of({'\x01', '\x08', '\x0B', '\x0C', '\x1B', '\x1F'}));
        // The delimiters of each text, which end it or are no XML there.
        switch (context)
        {
        case Context::Text:
            if (Fault(3))
                return Tag(CDataEndInText), "]]>";
            if (Fault(2))
                return Tag(LoneAmpersandOrLess), Pick.OneIn(2) ? "&" : "<";
            return Reference();
        case Context::Value:
            if (Fault(3))
                return Tag(LoneAmpersandOrLess), Pick.OneIn(2) ? "&" : "<";
            if (Pick.OneIn(3))
                return Tag(LineEndInValue), Pick.Of({"\n", "\r\n", "\r", "\t", "&#10;", "&#13;", "&#9;", "\r\n\r\n"});
            return Pick.OneIn(4) ? "]]>" : Reference();
        case Context::Comment:
            return Fault(3) ? (Tag(CommentWithDoubleHyphen), "--") : "]]>";
        case Context::CData:
            return Pick.Of({"<", "&", "<!--", "]]", "]>", "&amp;", "<![CDATA["});
        case Context::Instruction:
            return Pick.Of({"<", "&", "? >", "?\n>", "\"", "'", "<?"});
        }
        return "";
    }

    std::string Characters(Context context, int most)
    {
        std::string text;
        for (int n = Pick.Below(most + 1); n > 0; --n)
            text += Character(context);
        return text;
    }

    /** A character or entity reference, now and then one of no character or no entity. */
    std::string Reference()
    {
        const int roll = Pick.Below(20);
        if (roll < 5)
            return Tag(PredefinedEntity), Pick.Of({"&amp;", "&lt;", "&gt;", "&apos;", "&quot;"});
        if (roll < 11)
            return Tag(CharacterReference), Pick.Of({"&#65;", "&#x41;", "&#x1F600;", "&#233;", "&#xE9;", "&#32;", "&#x3c;", "&#38;",
                                                     "&#x9;", "&#10;", "&#xFEFF;", "&#x10FFFF;", "&#xfdd0;"});
        if (roll < 13)
            return Tag(LongCharacterReference), Pick.Of({"&#0000000000065;", "&#x0000000041;", "&#00000233;", "&#x000000000000000000000000041;"});
        if (roll < 14)
            return Tag(DeleteOrC1Control), Pick.Of({"&#x7F;", "&#133;", "&#x9F;"});
        if (roll < 17 && Fault(1))
            return Tag(ReferenceToNoCharacter), Pick.Of({"&#0;", "&#x1;", "&#xD800;", "&#xFFFE;", "&#xFFFF;", "&#x110000;", "&#;", "&#x;",
                                                         "&#65", "&#x41 ;", "&#-1;", "&#4294967361;", "&# 65;"});
        if (roll < 19 && !Entities.empty())
            return Tag(DeclaredEntity), "&" + Entities[static_cast<size_t>(Pick.Below(static_cast<int>(Entities.size())))] + ";";
        if (Clean)
            return Tag(PredefinedEntity), "&amp;";
        return Tag(UndeclaredEntity), Pick.Of({"&nbsp;", "&AMP;", "&e;", "&amp", "&lt ;"});
    }

    void AddComment()
    {
        if (Fault(15))
        {
            Add(CommentWithDoubleHyphen, Pick.Of({"<!-- a -- b -->", "<!-- a --->", "<!--->", "<!-->", "<!-- - -->x-->"}));
            return;
        }
        // Pieces may meet as "--", or a "-" stand before the end: no comment of XML.
        const std::string text = Characters(Context::Comment, 8);
        if (text.find("--") != std::string::npos || (!text.empty() && text.back() == '-'))
            Tag(CommentWithDoubleHyphen);
        Add(Comment, "<!--" + text + "-->");
    }

    void AddInstruction(Place place)
    {
        if (place == Place::AfterRoot)
            Tag(InstructionAfterRoot);
        static const char* const targets[] = {"pi", "note", "xml-stylesheet", "x", "a.b", "xmlfoo", "\xC3\xA9t\xC3\xA9", "Pi-1"};
        const int roll = Clean ? 3 + Pick.Below(21) : Pick.Below(24);
        if (roll == 0)
        {
            Add(InstructionNamedXml, std::string("<?") + Pick.Of({"xml", "XML", "Xml", "xMl"}) +
                                         (place == Place::Prolog && Pick.OneIn(2) ? " version=\"1.0\"?>" : " x?>"));
            return;
        }
        if (roll == 1)
        {
            Add(InstructionTargetNoName, Pick.Of({"<? pi x?>", "<?1x?>", "<?" "?>", "<?-a b?>", "<?\n?>", "<?a`b?>"}));
            return;
        }
        const std::string target = Pick.Of(targets);
        if (roll == 2)
        {
            Add(InstructionWithoutBlank, "<?" + target + Pick.Of({"\"a\"?>", "'x'?>", "=1?>", "\xC2\xA0x?>"}));
            return;
        }
        if (roll < 6)
        {
            Add(InstructionEmpty, "<?" + target + Pick.Of({"?>", " ?>", "\n?>"}));
            return;
        }
        if (roll < 12)
        {
            std::string pseudo;
            for (int n = 1 + Pick.Below(3); n > 0; --n)
            {
                const std::string value = Characters(Context::Value, 3);
                // A quote, "<" or "&" in a value makes the content text of XML that no attribute is.
                if (value.find_first_of("\"<&") != std::string::npos)
                    Tag(InstructionWithText);
                pseudo += Blanks(true) + Name() + "=" + (Pick.OneIn(2) ? "\"v" + value + "\"" : "'1'");
            }
            if (pseudo.find("?>") != std::string::npos)
                Tag(TextOutOfPlace);
            Add(InstructionWithPseudoAttributes, "<?" + target + pseudo + "?>");
            return;
        }
        if (roll < 15)
        {
            // A quote that does not close before the first "?>", which ends the instruction all the same.
            Add(InstructionWithOpenQuote, "<?" + target + " a=" + Pick.Of({"\"", "'"}) + Characters(Context::Text, 2) + "?>");
            return;
        }
        // Pieces may meet as "?>", which ends the instruction there: the rest is text.
        const std::string text = Characters(Context::Instruction, 10);
        if (text.find("?>") != std::string::npos)
            Tag(TextOutOfPlace);
        Add(InstructionWithText, "<?" + target + Blanks(true) + text + "?>");
    }

    void AddCData()
    {
        // Pieces may meet as "]]>", which ends the section there: the rest is text, with the last "]]>" in it.
        const std::string text = Characters(Context::CData, 8);
        if (text.find("]]>") != std::string::npos)
            Tag(CDataEndInText);
        Add(CData, "<![CDATA[" + text + "]]>");
    }

    void AddDocumentType()
    {
        if (Fault(15))
        {
            Add(DocumentTypeMisspelled, Pick.Of({"<!DOCTYPEr>", "<!DOCTYPE>", "<!DOCTYPE 1r>", "<!doctype r>", "<!DOCTYPE r SYSTEM>",
                                                "<!DOCTYPE r PUBLIC \"p\">", "<!DOCTYPE r [", "<!DOCTYPE r []", "<!DOCTYPE r \"x\">",
                                                "<!DOCTYPE r SYSTEM \"a\"[]>x"}));
            return;
        }
        std::string text = "<!DOCTYPE" + Blanks(true) + (Pick.OneIn(4) ? Name() : RootName);
        if (Pick.OneIn(2))
        {
            Tag(DocumentTypeExternal);
            if (Pick.OneIn(2))
                text += Blanks(true) + "SYSTEM" + Blanks(true) + Pick.Of({"\"r.dtd\"", "'r.dtd'", "\"\"", "\"a'b\"", "'\xC3\xA9.dtd'"});
            else
            {
                std::string id = Pick.Of({"\"-//Kestowe//Record 1.0//EN\"", "'a-b'", "\"\"", "\"x=y;z+%()*#@$_!?,./:\""});
                if (Fault(6))
                {
                    Tag(PublicIdentifierOutOfRange);
                    id = Pick.Of({"\"a{b}\"", "\"\xC3\xA9\"", "\"a\tb\"", "\"a<b\"", "\"~\"", "\"a&b\"", "\"a\\\"", "\"[x]\""});
                }
                text += Blanks(true) + "PUBLIC" + Blanks(true) + id + Blanks(true) + "\"r.dtd\"";
            }
        }
        if (Pick.OneIn(2))
        {
            Tag(DocumentTypeSubset);
            text += Blanks(false) + "[";
            for (int n = Pick.Below(4); n > 0; --n)
            {
                const int kind = Pick.Below(8);
                if (kind == 0)
                    text += Blanks(true);
                else if (kind == 1)
                    text += "<!-- " + Characters(Context::Comment, 4) + " -->";
                else if (kind == 2)
                    text += "<?pi x?>";
                else
                {
                    Tag(DocumentTypeDeclarations);
                    if (kind == 3)
                    {
                        const std::string entity = Pick.Of({"e", "f", "g\xC3\xA9"});
                        Entities.push_back(entity);
                        text += "<!ENTITY " + entity + " " + Pick.Of({"\"x\"", "'a b'", "\"&#65;\"", "\"\"", "\"&amp;\""}) + ">";
                    }
                    else
                        text += Pick.Of({"<!ELEMENT r ANY>", "<!ELEMENT r (#PCDATA)>", "<!ATTLIST r x CDATA #IMPLIED>",
                                         "<!ATTLIST r d CDATA \"default\">", "<!ATTLIST r t NMTOKEN #IMPLIED>", "<!NOTATION n SYSTEM \"n\">",
                                         "<!ENTITY % p \"\">"});
                }
            }
            text += "]";
        }
        Add(DocumentType, text + Blanks(false) + ">");
    }

    /** Blanks, comments and instructions (and now and then what does not belong there) between the parts of `place`. */
    void Misc(Place place)
    {
        for (int n = Pick.Below(4); n > 0; --n)
        {
            const int roll = Pick.Below(40);
            if (roll < 10)
                Out.Text += Blanks(true);
            else if (roll < 20)
                AddComment();
            else if (roll < 34)
                AddInstruction(place);
            else if (place == Place::Content || Clean)
                return;
            else if (roll < 36)
            {
                Tag(TextOutOfPlace);
                Out.Text += Pick.OneIn(2) ? Characters(Context::Text, 3) : Reference();
            }
            else if (roll < 37)
            {
                if (place == Place::AfterRoot)
                    Tag(InstructionAfterRoot);
                Add(MarkupOutOfPlace, Pick.Of({"<![CDATA[x]]>", "<a/>", "</r>", "<!ELEMENT r ANY>", "<?xml version=\"1.0\"?>"}));
            }
            else if (roll < 38 && place == Place::AfterRoot)
            {
                Tag(MarkupOutOfPlace);
                AddDocumentType();
            }
        }
    }

    void Attributes()
    {
        std::vector<std::string> names;
        const int count = Pick.OneIn(15) ? (Tag(ManyAttributes), 33 + Pick.Below(100)) : Pick.Below(4);
        for (int i = 0; i < count; ++i)
            names.push_back(count > 8 ? "a" + std::to_string(i) : Name());
        if (!names.empty() && Fault(5))
        {
            Tag(RepeatedAttribute);
            names.insert(names.begin() + Pick.Below(static_cast<int>(names.size()) + 1), names[static_cast<size_t>(Pick.Below(static_cast<int>(names.size())))]);
        }
        // A generated name may repeat another by chance: XML refuses that too.
        std::set<std::string> seen;
        for (const std::string& name : names)
        {
            if (!seen.insert(name).second)
                Tag(RepeatedAttribute);
            const char quote = Pick.OneIn(3) ? '\'' : '"';
            std::string value;
            for (int n = Pick.Below(6); n > 0; --n)
            {
                std::string c = Character(Context::Value);
                // The other quote stands in a value as it is; its own ends it.
                if (c.size() == 1 && c[0] == quote)
                    c = quote == '"' ? "&quot;" : "&apos;";
                value += c;
            }
            if (Tidy)
                Out.Text += " " + name + "=" + quote + value + quote;
            else
                Out.Text += Blanks(true) + name + (Pick.OneIn(8) ? Blanks(true) + "=" + Blanks(false) : "=") + quote + value + quote;
        }
    }

    void Element(const std::string& name, int depth)
    {
        Out.Text += "<" + name;
        Attributes();
        if (!Tidy)
            Out.Text += Blanks(false);
        if (Pick.OneIn(4))
        {
            Out.Text += "/>";
            return;
        }
        Out.Text += ">";
        for (int n = Pick.Below(depth < 3 ? 6 : 3); n > 0; --n)
        {
            const int roll = Pick.Below(30);
            if (roll < 8)
                Out.Text += Characters(Context::Text, 6);
            else if (roll < 11)
                Out.Text += Reference();
            else if (roll < 13)
                AddCData();
            else if (roll < 15)
                Misc(Place::Content);
            else if (roll < 16 && Fault(1))
            {
                Tag(MarkupOutOfPlace);
                if (Pick.OneIn(2))
                    AddDocumentType();
                else
                    AddDeclaration();
            }
            else if (depth < 4)
            {
                if (Tidy)
                    Out.Text += "\n" + std::string(static_cast<size_t>(depth + 1), '\t');
                Element(Pick.OneIn(3) ? name : Name(), depth + 1);
            }
        }
        if (Fault(40))
            Add(MisnestedEndTag, "</" + (Pick.OneIn(2) ? name + "x" : std::string("R")) + ">");
        else
            Out.Text += (Tidy ? "\n" + std::string(static_cast<size_t>(depth), '\t') + "</" + name : "</" + name + Blanks(false)) + ">";
    }

    Choices Pick;
    bool Clean = false;
    int Faults = 0;
    bool Tidy = false;
    Document Out;
    std::string RootName;
    /** The entities the internal subset declares. */
    std::vector<std::string> Entities;
};

/** How the reader and libxml2 read `text`, with what each read (the reader's failure, the shapes). */
struct Reading
{
    Verdict Outcome = Verdict::Agree;
    std::string ReaderFailure;
    std::string ReaderShape;
    std::string XmlShape;
};

/**
 * Whether `text` breaks a rule of XML that libxml2 does not hold to: a blank after "<!DOCTYPE",
 * which it passes over when there is none.
 */
bool XmlRefusesWhatLibxml2Takes(const std::string& text)
{
    for (size_t at = text.find("<!DOCTYPE"); at != std::string::npos; at = text.find("<!DOCTYPE", at + 1))
        if (at + 9 < text.size() && std::string(" \t\r\n").find(text[at + 9]) == std::string::npos)
            return true;
    return false;
}

Reading ReadBoth(const std::string& text)
{
    Reading reading;
    MXmlItem tree;
    MMemoryStream stream;
    stream.Attach(text.data(), static_cast<long long>(text.size()));
    try
    {
        tree.LoadXML(stream, MXmlMarkup::WellFormed);
        reading.ReaderShape = TreeShape(tree);
    }
    catch (MException& e)
    {
        reading.ReaderFailure = e.GetMessage().GetSTDString();
    }
    reading.XmlShape = XmlRefusesWhatLibxml2Takes(text) ? std::string() : StrictShape(text);
    const bool readerTakes = reading.ReaderFailure.empty();
    const bool xmlTakes = !reading.XmlShape.empty();
    if (readerTakes && !xmlTakes)
        reading.Outcome = Verdict::ReaderTakesWhatXmlRefuses;
    else if (!readerTakes && xmlTakes)
        reading.Outcome = Verdict::ReaderRefusesWhatXmlTakes;
    else if (readerTakes && reading.ReaderShape != reading.XmlShape)
        reading.Outcome = Verdict::OtherTree;
    return reading;
}

/**
 * `text` cut down to a short text that `same` still holds of: what a failing document comes to.
 * Each round drops whole constructs (from a "<" to a ">" after it) and attributes (from a blank
 * to a quote after it), then runs of bytes, halving their length down to one; it puts "a" for
 * every one of a character beyond ASCII and a blank for each line end or tab, until no step
 * changes the text.
 */
template <class Same>
std::string Shrunk(std::string text, Same same)
{
    int tries = 0;
    const auto tried = [&tries, &same, &text](std::string candidate) {
        if (++tries > 30000 || candidate == text || !same(candidate))
            return false;
        text = std::move(candidate);
        return true;
    };
    // Every span from one of `opening` to one of `closing` after it, the shortest first.
    const auto dropSpans = [&text, &tried](const char* opening, const char* closing) {
        bool changed = false;
        for (size_t from = text.find_first_of(opening); from != std::string::npos; from = text.find_first_of(opening, from + 1))
            for (size_t to = text.find_first_of(closing, from + 1); to != std::string::npos && from < text.size();
                 to = text.find_first_of(closing, to + 1))
                if (tried(std::string(text).erase(from, to - from + 1)))
                {
                    changed = true;
                    to = from;
                }
        return changed;
    };
    for (bool changed = true; changed;)
    {
        changed = dropSpans("<", ">");
        changed = dropSpans(" \t\r\n", "\"'") || changed;
        for (size_t size = std::max<size_t>(1, text.size() / 2); size > 0; size /= 2)
            for (size_t at = 0; at + size <= text.size();)
                if (tried(std::string(text).erase(at, size)))
                    changed = true;
                else
                    at += size <= 8 ? 1 : size;
        for (size_t at = 0; at < text.size(); ++at)
        {
            const auto byte = static_cast<uint8_t>(text[at]);
            const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            std::string plain = text;
            const std::string character = text.substr(at, length);
            for (size_t p = plain.find(character); byte >= 0xC0 && p != std::string::npos; p = plain.find(character, p + 1))
                plain.replace(p, length, "a");
            if (byte >= 0xC0 && tried(plain))
                changed = true;
            else if ((byte == '\n' || byte == '\t' || byte == '\r') && tried(std::string(text).replace(at, 1, " ")))
                changed = true;
        }
    }
    return text;
}

/** A short document that `verdict` is still the outcome of, cut from `text`. */
std::string ShrunkDocument(const std::string& text, Verdict verdict)
{
    return Shrunk(text, [verdict](const std::string& candidate) { return ReadBoth(candidate).Outcome == verdict; });
}

/** The run's first seed and its number of documents (of trees: half of it). */
uint64_t FirstSeed()
{
    return NumberFromEnvironment("KESTOWE_XML_DIFFERENTIAL_SEED", 0);
}

uint64_t Runs(uint64_t fallback)
{
    return NumberFromEnvironment("KESTOWE_XML_DIFFERENTIAL_RUNS", fallback);
}

/** Builds random trees to save: names and values with odd characters among them. */
class TreeGenerator
{
public:
    explicit TreeGenerator(uint64_t seed) : Pick(seed) {}

    std::unique_ptr<MXmlItem> Make(Features& holds)
    {
        Holds = 0;
        // A quarter of the trees hold what XML has no room for: control characters, lone surrogates,
        // noncharacters, names that are none.
        Faulty = Pick.OneIn(4);
        auto root = std::make_unique<MXmlItem>(Text(true));
        Fill(*root, 0);
        holds = Holds;
        return root;
    }

private:
    /** A name (`name`) or a value, as UTF-16. */
    MStringT<60> Text(bool name)
    {
        std::u16string units;
        const auto add = [&units](uint32_t code) {
            if (code >= 0x10000)
            {
                units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
            else
                units += static_cast<char16_t>(code);
        };
        if (name)
        {
            static const uint32_t starts[] = {'a', 'R', '_', 0xE9, 0x65E5, 0x3A9, 0x10000, 0xEFFFF};
            static const uint32_t rest[] = {'a', '1', '-', '.', '_', 0xB7, 0x300, 0xFC, 0x203F};
            const uint32_t start = Pick.Of(starts);
            if (start >= 0x10000)
                Holds |= Bit(BeyondBMP);
            add(start);
            for (int n = Pick.Below(5); n > 0; --n)
                add(Pick.Of(rest));
            if (Faulty && Pick.OneIn(50))
            {
                // No XML name: the save refuses it.
                Holds |= Bit(NoXmlName);
                add(Pick.Of({uint32_t{'`'}, uint32_t{' '}, uint32_t{0xD7}, uint32_t{0xFFFE}}));
            }
            return MStringT<60>(units.data(), static_cast<int>(units.size()));
        }
        static const uint32_t plain[] = {'a', 'Z', '0', ' ', ' ', '<', '>', '&', '"', '\'', ']', 0xE9, 0x65E5, 0xFEFF, 0x2028, 0xFDD0, 0xFFFD, '-', '?', '='};
        for (int n = Pick.Below(12); n > 0; --n)
        {
            const int roll = Pick.Below(100);
            if (roll < 70)
                add(Pick.Of(plain));
            else if (roll < 78)
                add(Pick.Of({'\n', '\t', '\r'})), Holds |= Bit(LineEndInValue);
            else if (roll < 82)
                units += u"]]>", Holds |= Bit(CDataEndInText);
            else if (roll < 86)
                add(0x10000 + static_cast<uint32_t>(Pick.Below(0x100000))), Holds |= Bit(BeyondBMP);
            else if (roll < 89 && Faulty)
                add(Pick.OneIn(2) ? 0xFFFEu : 0xFFFFu), Holds |= Bit(Noncharacter);
            else if (roll < 92 && Faulty)
                add(static_cast<uint32_t>(Pick.Of({1, 8, 0x0B, 0x0C, 0x1F}))), Holds |= Bit(ControlCharacter);
            else if (roll < 95)
                add(Pick.OneIn(2) ? 0x7Fu : 0x80u + static_cast<uint32_t>(Pick.Below(32))), Holds |= Bit(DeleteOrC1Control);
            else if (roll < 97 && Faulty)
                add(0xD800u + static_cast<uint32_t>(Pick.Below(0x800))), Holds |= Bit(ReferenceToNoCharacter);
            else
                units += u"  ";
        }
        return MStringT<60>(units.data(), static_cast<int>(units.size()));
    }

    void Fill(MXmlItem& item, int depth)
    {
        if (Pick.OneIn(2))
            item.SetValue(MVariant(Text(false)));
        for (int n = Pick.OneIn(20) ? 40 : Pick.Below(4); n > 0; --n)
            item.SetAttribute(MStringAndHashT<24>(Text(true)), MVariant(Text(false)));
        for (int n = depth < 3 ? Pick.Below(4) : 0; n > 0; --n)
            Fill(*item.AddSubItem(Text(true)), depth + 1);
    }

    Choices Pick;
    bool Faulty = false;
    Features Holds = 0;
};

/** The text SaveXML writes of `tree` (in its compact form when `compact`); empty when the save refuses the tree. */
std::string SavedText(const MXmlItem& tree, bool compact)
{
    MMemoryStream stream;
    try
    {
        tree.SaveXML(stream, false, compact);
    }
    catch (MException&)
    {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** How libxml2 reads what the writer saved of `tree`: Agree when it reads `tree` or the save refused it. */
Verdict WriterVerdict(const MXmlItem& tree, bool compact)
{
    const std::string saved = SavedText(tree, compact);
    if (saved.empty())
        return Verdict::Agree;
    const std::string shape = StrictShape(saved);
    if (shape.empty())
        return Verdict::ReaderTakesWhatXmlRefuses;
    return shape == TreeShape(tree) ? Verdict::Agree : Verdict::OtherTree;
}

/** The names of the attributes of `item`, in order. */
std::vector<MStringAndHashT<24>> AttributeNames(const MXmlItem& item)
{
    std::vector<MStringAndHashT<24>> names;
    for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
        names.push_back(a->GetName());
    return names;
}

/** The elements of `tree` in document order. */
void CollectElements(MXmlItem& item, std::vector<MXmlItem*>& elements)
{
    elements.push_back(&item);
    for (MXmlItem* child = item.GetFirstChild(); child; child = child->GetNext())
        CollectElements(*child, elements);
}

/**
 * `tree` cut down to a small tree that `same` still holds of: children, attributes and element
 * values dropped, texts cut (as Shrunk cuts a document), until no step changes it.
 */
template <class Same>
void ShrinkTree(MXmlItem& tree, Same same)
{
    // Each step changes a copy, which takes the tree's place when `same` holds of it.
    const auto tried = [&tree, &same](auto change) {
        MXmlItem candidate;
        candidate = tree;
        std::vector<MXmlItem*> elements;
        CollectElements(candidate, elements);
        if (!change(elements) || !same(candidate))
            return false;
        tree = candidate;
        return true;
    };
    const auto cutText = [&tried](size_t element, auto get, auto set) {
        bool changed = false;
        for (size_t size = 32; size > 0; size /= 2)
            for (size_t at = 0;;)
            {
                bool fits = false;
                if (tried([&](std::vector<MXmlItem*>& elements) {
                        std::u16string units = TextUnits(get(*elements[element]));
                        if (at + size > units.size())
                            return false;
                        fits = true;
                        units.erase(at, size);
                        set(*elements[element], MStringT<60>(units.data(), static_cast<int>(units.size())));
                        return true;
                    }))
                    changed = true;
                else if (fits)
                    at += size <= 4 ? 1 : size;
                else
                    break;
            }
        return changed;
    };
    for (bool changed = true; changed;)
    {
        // What can go whole goes first, so that few texts are left to cut.
        for (bool dropped = true; dropped;)
        {
            dropped = false;
            std::vector<MXmlItem*> elements;
            CollectElements(tree, elements);
            for (size_t e = elements.size(); e-- > 1;)
                dropped = tried([e](std::vector<MXmlItem*>& copy) { return copy[e]->Delete(), true; }) || dropped;
            elements.clear();
            CollectElements(tree, elements);
            for (size_t e = 0; e < elements.size(); ++e)
            {
                for (const MStringAndHashT<24>& name : AttributeNames(*elements[e]))
                    dropped = tried([e, &name](std::vector<MXmlItem*>& copy) { return copy[e]->DeleteAttribute(name), true; }) || dropped;
                if (!elements[e]->GetValue().GetString().IsEmpty())
                    dropped = tried([e](std::vector<MXmlItem*>& copy) { return copy[e]->SetValue(MVariant(MStringT<60>())), true; }) || dropped;
            }
        }
        changed = false;
        std::vector<MXmlItem*> elements;
        CollectElements(tree, elements);
        for (size_t e = 0; e < elements.size(); ++e)
        {
            for (const MStringAndHashT<24>& name : AttributeNames(*elements[e]))
                changed = cutText(
                              e, [&name](const MXmlItem& item) { return item.GetAttribute(name, MStringT<60>()); },
                              [&name](MXmlItem& item, const MStringT<60>& text) { item.SetAttribute(name, MVariant(text)); }) ||
                          changed;
            changed = cutText(
                          e, [](const MXmlItem& item) { return item.GetValue().GetString(); },
                          [](MXmlItem& item, const MStringT<60>& text) { item.SetValue(MVariant(text)); }) ||
                      changed;
        }
    }
}

/** While it lives, libxml2 prints nothing (the validity errors of a subset's declarations too). */
void SayNothing(void*, const char*, ...) {}

class QuietLibxml2
{
public:
    QuietLibxml2() { xmlSetGenericErrorFunc(nullptr, SayNothing); }
    ~QuietLibxml2() { xmlSetGenericErrorFunc(nullptr, nullptr); }
    QuietLibxml2(const QuietLibxml2&) = delete;
    QuietLibxml2& operator=(const QuietLibxml2&) = delete;
};

/** Prints a text with every byte beyond printable ASCII escaped. */
std::string Shown(const std::string& text)
{
    return testing::PrintToString(text);
}
} // namespace

TEST(MXmlTextDifferentialTest, AGeneratedRecordLoadsAsLibxml2ReadsItOrBothRefuse)
{
    const QuietLibxml2 quiet;
    // One document given by hand (a disagreement told before, changed) is read alone.
    if (const char* given = std::getenv("KESTOWE_XML_DIFFERENTIAL_DOCUMENT"))
    {
        const Reading reading = ReadBoth(given);
        EXPECT_EQ(reading.Outcome, Verdict::Agree) << Shown(given) << ": " << VerdictText(reading.Outcome) << "\n  reader: "
                                                   << (reading.ReaderFailure.empty() ? reading.ReaderShape : reading.ReaderFailure)
                                                   << "\n  libxml2: " << (reading.XmlShape.empty() ? "refused" : reading.XmlShape);
        return;
    }
    const uint64_t first = FirstSeed();
    const uint64_t runs = Runs(3000);
    std::set<std::string> told;
    int agreeing = 0, refused = 0;
    for (uint64_t seed = first; seed < first + runs; ++seed)
    {
        const Document document = DocumentGenerator(seed).Make();
        const Reading reading = ReadBoth(document.Text);
        if (reading.Outcome == Verdict::Agree)
        {
            ++agreeing;
            refused += reading.XmlShape.empty() ? 1 : 0;
            continue;
        }
        if (Allowed(document.Holds, reading.Outcome))
            continue;
        // At most a few are cut down and told (more when all are told): one of each is enough.
        if (told.size() >= 20u)
            continue;
        const std::string shrunk = ShrunkDocument(document.Text, reading.Outcome);
        if (!told.insert(shrunk).second)
            continue;
        const Reading small = ReadBoth(shrunk);
        ADD_FAILURE() << "seed " << seed << ": " << VerdictText(reading.Outcome) << "\n  cut down to " << Shown(shrunk)
                      << "\n  reader: " << (small.ReaderFailure.empty() ? small.ReaderShape : small.ReaderFailure)
                      << "\n  libxml2: " << (small.XmlShape.empty() ? "refused" : small.XmlShape) << "\n  the document holds: " << FeatureList(document.Holds)
                      << "\n  whole: " << Shown(document.Text.substr(0, 2000)) << "\n  again alone: KESTOWE_XML_DIFFERENTIAL_SEED=" << seed
                      << " KESTOWE_XML_DIFFERENTIAL_RUNS=1";
    }
    // The generator gives both kinds: documents that XML reads and documents it refuses.
    if (runs >= 100)
    {
        EXPECT_GT(agreeing - refused, static_cast<int>(runs / 10));
        EXPECT_GT(refused, static_cast<int>(runs / 10));
    }
}

TEST(MXmlTextDifferentialTest, EverySavedTreeReadsBackInLibxml2AsItself)
{
    const uint64_t first = FirstSeed();
    const uint64_t runs = Runs(3000) / 2;
    std::set<std::string> told;
    int saved = 0;
    for (uint64_t seed = first; seed < first + runs; ++seed)
    {
        Features holds = 0;
        const std::unique_ptr<MXmlItem> tree = TreeGenerator(seed).Make(holds);
        for (const bool compact : {false, true})
        {
            saved += SavedText(*tree, compact).empty() ? 0 : 1;
            const Verdict verdict = WriterVerdict(*tree, compact);
            if (verdict == Verdict::Agree || Allowed(holds, verdict))
                continue;
            if (told.size() >= 20u)
                continue;
            MXmlItem small;
            small = *tree;
            ShrinkTree(small, [compact, verdict](const MXmlItem& candidate) { return WriterVerdict(candidate, compact) == verdict; });
            const std::string text = SavedText(small, compact);
            if (!told.insert(text).second)
                continue;
            ADD_FAILURE() << "seed " << seed << (compact ? " (compact)" : "") << ": libxml2 "
                          << (verdict == Verdict::OtherTree ? "reads another tree" : "refuses the saved tree") << "\n  cut down, saved: " << Shown(text)
                          << "\n  tree: " << TreeShape(small) << "\n  libxml2: " << StrictShape(text) << "\n  the tree holds: " << FeatureList(holds)
                          << "\n  again alone: KESTOWE_XML_DIFFERENTIAL_SEED=" << seed << " KESTOWE_XML_DIFFERENTIAL_RUNS=2";
        }
    }
    // Most trees are saved: the few that hold what no save takes are refused.
    if (runs >= 100)
    {
        EXPECT_GT(saved, static_cast<int>(runs));
    }
}

// Each leniency is one the reader shows, on a document that is XML's: what it allows is the
// reader's reading of well-formed XML, and no more than it says.
TEST(MXmlTextDifferentialTest, EachLeniencyIsTheReadersReadingOfWellFormedXml)
{
    const QuietLibxml2 quiet;
    for (const Disagreement& leniency : Leniencies)
    {
        EXPECT_NE(StrictShape(leniency.Document), "") << Shown(leniency.Document) << ": " << leniency.Why;
        EXPECT_EQ(VerdictText(ReadBoth(leniency.Document).Outcome), std::string(VerdictText(leniency.Seen))) << Shown(leniency.Document);
    }
}
