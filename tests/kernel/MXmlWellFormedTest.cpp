// The program's own records are read as well-formed XML (MXmlMarkup::WellFormed): markup that XML
// forbids fails the load with a reason, where the lenient reading of markup from outside takes it
// for other elements or text; what XML allows reads as XML reads it in either reading.

#include "kernel/MXmlItem.h"

#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "MXmlTextTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
/** The failure of loading `text` as `markup` says; empty when it loads, the tree in `tree`. */
std::string WellFormedFailure(const std::string& text, MXmlItem& tree, MXmlMarkup markup = MXmlMarkup::WellFormed)
{
    MMemoryStream stream;
    stream.Attach(text.data(), static_cast<long long>(text.size()));
    try
    {
        tree.Load(stream, markup);
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return std::string();
}

/** The value of the attribute `name` of the first child `child` of `tree` (of `tree` itself for an empty `child`). */
std::string AttributeText(MXmlItem& tree, const char* child, const char* name)
{
    MXmlItem* item = *child ? tree.GetExistingSubItem(MStringT<60>(child)) : &tree;
    return item ? Utf8(item->GetAttribute(MStringAndHashT<24>(MStringT<60>(name)), MStringT<60>("<missing>"))) : "<no element>";
}
} // namespace

// Each document breaks one rule of XML; the lenient reading takes it all the same.
TEST(MXmlWellFormedTest, MarkupThatXmlForbidsFailsARecordsLoadAndNamesWhy)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const struct
    {
        const char* Edge;
        std::string Text;
        std::string Failure;
    } cases[] = {
        {"a \"<\" before an element", head + "<Component name=\"Glimmer\">\n<<file name=\"Samples.bin\" op=\"create\"/>\n</Component>\n",
         "Invalid file contents. A \"<\" begins no markup at byte 66 (line 3)."},
        {"a \"<\" in a value", head + "<Component name=\"Glimmer\"><file name=\"Re<adme.txt\"/></Component>\n",
         "Invalid file contents. The text or value 'Re<adme.txt' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"a blank after \"<\"", head + "<a>< b/></a>", "Invalid file contents. A \"<\" begins no markup at byte 42 (line 2)."},
        {"a blank after \"</\"", head + "<a></ a>", "Invalid file contents. A \"<\" begins no markup at byte 43 (line 2)."},
        {"an element name with a backtick", head + "<a`b/>", "Invalid file contents. The element name 'a`b' is no XML name."},
        {"an element name beginning with a digit", head + "<r><1a/></r>", "Invalid file contents. The element name '1a' is no XML name."},
        {"an attribute name with a pipe", head + "<a x|y=\"1\"/>", "Invalid file contents. The attribute name 'x|y' of the element 'a' is no XML name."},
        {"an attribute name with DEL", head + "<a x\x7f=\"1\"/>", "Invalid file contents. The attribute name 'x\x7f' of the element 'a' is no XML name."},
        {"a value without quotes", head + "<a x=1/>", "Invalid file contents. The value of the attribute 'x' of the element 'a' stands in no quotes."},
        {"no blank between attributes", head + "<a x=\"1\"y=\"2\"/>", "Invalid file contents. No blank stands before the attribute 'y' of the element 'a'."},
        {"a repeated attribute", head + "<a x=\"1\" y=\"2\" x=\"3\"/>", "Invalid file contents. The attribute 'x' of the element 'a' is repeated."},
        {"an end tag of another case", head + "<a><b></B></a>", "Invalid file contents. The end tag '</B>' does not close the element 'b'."},
        {"a start tag ending in \"?>\"", head + "<a><b x=\"1\"?></a>", "Invalid file contents. The start tag of the element 'b' ends with \"?>\"."},
        {"a \"/\" apart from its \">\"", head + "<a/ >", "Invalid file contents. A \"/\" in a start tag is not followed by \">\" at byte 42 (line 2)."},
        {"a reference of no entity", head + "<a x=\"&nbsp;\"/>", "Invalid file contents. The text or value '&nbsp;' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"a named reference in capitals", head + "<a>&AMP;</a>", "Invalid file contents. The text or value '&AMP;' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"a reference to a control character", head + "<a x=\"&#1;\"/>", "Invalid file contents. The text or value '&#1;' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"an ampersand alone", head + "<a>fish & chips</a>", "Invalid file contents. The text or value 'fish & chips' holds a \"<\" or an \"&\" that begins no reference of XML."},
        {"a control character", head + "<a x=\"a\x04" "b\"/>", "Invalid file contents. The document holds the control character 0x04 at byte 46 (line 2)."},
        {"a comment holding \"--\"", head + "<a><!-- one -- two --></a>", "Invalid file contents. A comment holds \"--\" at byte 51 (line 2)."},
        {"a comment spelled with a blank", head + "<a><! -- x --></a>", "Invalid file contents. A \"<!\" begins neither a comment nor a CDATA section at byte 42 (line 2)."},
        {"a document type inside the root", head + "<a><!DOCTYPE a></a>", "Invalid file contents. A \"<!\" begins neither a comment nor a CDATA section at byte 42 (line 2)."},
        {"a second root", head + "<a/>\n<b/>\n", "Invalid file contents. Markup other than a comment or a processing instruction follows the root element at byte 44 (line 3)."},
        {"text after the root", head + "<a/>\ntail\n", "Invalid file contents. Text follows the root element at byte 44 (line 3)."},
        {"a declaration after a blank", " " + head + "<a/>", "Invalid file contents. The processing instruction 'xml' is no XML declaration at the start of the document."},
        {"a declaration in capitals", "<?XML version=\"1.0\"?><a/>", "Invalid file contents. The processing instruction 'XML' is no XML declaration at the start of the document."},
        {"a declaration without a version", "<?xml encoding=\"utf-8\"?><a/>", "Invalid file contents. The XML declaration is not spelled as XML spells it."},
        {"a declaration ending in \">\"", "<?xml version=\"1.0\"><a/>", "Invalid file contents. The XML declaration does not end with \"?>\"."},
    };
    for (const auto& c : cases)
    {
        MXmlItem tree;
        EXPECT_EQ(WellFormedFailure(c.Text, tree), c.Failure) << c.Edge;
        EXPECT_EQ(WellFormedFailure(c.Text, tree, MXmlMarkup::Lenient), "") << c.Edge;
    }
}

// What XML allows, a record may hold: references to any character, both quotes, blanks around
// "=", comments, CDATA, a document type, processing instructions after the root.
TEST(MXmlWellFormedTest, WhatXmlAllowsLoadsAsXmlReadsIt)
{
    MXmlItem tree;
    ASSERT_EQ(WellFormedFailure("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!DOCTYPE Component>\n<!-- a record -->\n"
                                "<Component name = 'Glimmer' said=\"&quot;&#65;&#x1F600;&apos;\">\n"
                                "\t<file name=\"Samples.bin\"/><![CDATA[ <raw> ]]>\n</Component >\n<!-- end --><?done?>\n",
                                tree),
              "");
    EXPECT_EQ(AttributeText(tree, "", "name"), "Glimmer");
    EXPECT_EQ(AttributeText(tree, "", "said"), "\"A\xF0\x9F\x98\x80'");
    EXPECT_EQ(AttributeText(tree, "file", "name"), "Samples.bin");
    EXPECT_EQ(Utf8(tree.GetValue().GetString()), "<raw>");
}

// XML reads a line end, a tab and a carriage return in a value as a blank, in either reading;
// only a reference gives the character, and the writer writes each of them as one.
TEST(MXmlWellFormedTest, ALineEndTabOrCarriageReturnInAValueReadsAsABlank)
{
    const struct
    {
        const char* Edge;
        std::string Text;
        std::string Value;
    } cases[] = {
        {"a line feed", "<a b=\"x\ny\"/>", "x y"},
        {"a carriage return and a line feed", "<a b=\"x\r\ny\"/>", "x y"},
        {"a line end in single quotes", "<a b='x\n\ny'/>", "x  y"},
        {"a tab", "<a b=\"x\ty\"/>", "x y"},
        {"a carriage return", "<a b=\"x\ry\"/>", "x y"},
        {"references", "<a b=\"x&#10;&#9;&#13;y\"/>", "x\n\t\ry"},
    };
    for (const auto& c : cases)
        for (const MXmlMarkup markup : {MXmlMarkup::WellFormed, MXmlMarkup::Lenient})
        {
            MXmlItem tree;
            ASSERT_EQ(WellFormedFailure(c.Text, tree, markup), "") << c.Edge;
            EXPECT_EQ(AttributeText(tree, "", "b"), c.Value) << c.Edge;
        }
    MXmlItem written(MStringT<60>("a"));
    written.SetAttribute("b", MVariant(MStringT<60>("x\n\t\ry")));
    MMemoryStream stream;
    written.SaveXML(stream, false, false);
    const std::string saved(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
    EXPECT_NE(saved.find("b=\"x&#10;&#9;&#13;y\""), std::string::npos) << saved;
}
