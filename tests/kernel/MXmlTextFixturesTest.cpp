// The trees the text XML rows of bench/XmlBench.cpp measure: what SaveXML writes of each reads
// back as the tree it was, and is standard XML: pugixml reads the same names and values from it
// and writes it back byte for byte, but for the references that pugixml writes as the characters
// themselves (MXmlTextFixtures::PugixmlForm).

#include "MXmlTextFixtures.h"
#include "MXmlTextTestHelpers.h"

#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace
{
std::string SavedText(const MXmlItem& tree)
{
    MMemoryStream stream;
    tree.SaveXML(stream, false, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

struct StringWriter : pugi::xml_writer
{
    std::string Text;
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

/** Whether pugixml's element holds the names and values of ours (values as MVariant::GetString spells them). */
void ExpectSameAsPugixml(const MXmlItem& ours, const pugi::xml_node& theirs)
{
    ASSERT_EQ(Utf8(ours.GetName()), theirs.name());
    pugi::xml_attribute attribute = theirs.first_attribute();
    for (const MAttribute* a = ours.GetFirstAttribute(); a != nullptr; a = a->Next, attribute = attribute.next_attribute())
    {
        ASSERT_TRUE(attribute) << Utf8(ours.GetName());
        EXPECT_EQ(Utf8(MStringT<60>(a->GetName().GetString())), attribute.name());
        EXPECT_EQ(Utf8(a->Value.GetString()), attribute.value());
    }
    EXPECT_FALSE(attribute) << Utf8(ours.GetName());
    pugi::xml_node child = theirs.first_child();
    for (const MXmlItem* c = ours.GetFirstChild(); c != nullptr; c = c->GetNext(), child = child.next_sibling())
    {
        ASSERT_TRUE(child);
        ExpectSameAsPugixml(*c, child);
    }
    EXPECT_FALSE(child) << Utf8(ours.GetName());
}
} // namespace

TEST(MXmlTextFixturesTest, EachSaveReadsBackAsItsTreeAndIsStandardXml)
{
    for (const MXmlTextFixtures::Fixture& fixture : MXmlTextFixtures::MakeAll(300, 400))
    {
        SCOPED_TRACE(fixture.Name);
        const std::string text = SavedText(*fixture.Tree);
        MXmlItem again;
        MMemoryStream stream;
        stream.Attach(text.data(), static_cast<long long>(text.size()));
        again.LoadXML(stream);
        EXPECT_TRUE(SameTree(*fixture.Tree, again, ElementValues::AsRead));

        pugi::xml_document document;
        const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_fragment;
        ASSERT_TRUE(document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8));
        StringWriter writer;
        document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        EXPECT_EQ(writer.Text, MXmlTextFixtures::PugixmlForm(text));

        pugi::xml_document plain;
        ASSERT_TRUE(plain.load_buffer(text.data(), text.size()));
        ExpectSameAsPugixml(*fixture.Tree, plain.document_element());
    }
}

TEST(MXmlTextFixturesTest, TheTwinDiffersOnlyInTheLettersBeyondAscii)
{
    const std::vector<MXmlTextFixtures::Fixture> fixtures = MXmlTextFixtures::MakeAll(10, 400);
    const MXmlItem& settings = *fixtures[3].Tree;
    const MXmlItem& twin = *fixtures[4].Tree;
    ASSERT_EQ(fixtures[3].Twin, fixtures[4].Name);
    const std::string text = SavedText(settings);
    const std::string twinText = SavedText(twin);
    size_t beyond = 0;
    for (const char c : text)
        beyond += static_cast<unsigned char>(c) >= 0x80;
    for (const char c : twinText)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // Names and folders of other languages and characters to escape, in most packages.
    EXPECT_GT(beyond, text.size() / 50);
    for (const char* reference : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    {
        EXPECT_NE(text.find(reference), std::string::npos) << reference;
        EXPECT_NE(twinText.find(reference), std::string::npos) << reference;
    }
    EXPECT_TRUE(SameTree(*MXmlTextFixtures::AsciiTwin(settings), twin));
}
