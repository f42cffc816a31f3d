/*
 * Reads and writes the language.ini topic. ConsumeLine takes only "langdef", "config" and "t"
 * lines and passes them to HandleLine, which fills the translation table and the configuration
 * language; it declines other lines by returning false. A "langdef" line sets the language under
 * which the "t" lines after it are stored, so the order of lines matters. GetBody writes the table
 * back in the template form, and only the "config" line in the plain form.
 */
#include "setupwiz/profile/language_topic.h"

#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/quoted_value.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/util/text.h"

namespace setupwiz {

CLanguageTopic::CLanguageTopic(CProfile *profile) : CTopic(profile, "language.ini")
{
}

CLanguageTopic::CLanguageTopic(const CLanguageTopic &other)
    : CTopic(other), m_localizer(other.m_localizer), m_configLanguage(other.m_configLanguage)
{
}

std::unique_ptr<CTopic> CLanguageTopic::Create(CProfile *profile, const std::string & /*name*/) const
{
    return std::make_unique<CLanguageTopic>(profile);
}

std::unique_ptr<CTopic> CLanguageTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CLanguageTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

bool CLanguageTopic::ConsumeLine(CReader &reader, const std::string &line)
{
    // A "#if" line is an error in this topic, not a declined line.
    if (StartsWith(line, "#if"))
        throw CInvalidProfileException(reader.GetLineNumber(), "Not conditions allowed here!",
                                       std::string(), CInvalidProfileException::KindInvalidLine);
    const std::string word = FirstWord(line);
    if (word != "langdef" && word != "config" && word != "t")
        return false;
    // Tag errors become profile errors. Profile errors raised inside HandleLine get the reader's
    // line number. Either way, the failure points at the line being read.
    try {
        HandleLine(word, line);
    } catch (const CInvalidTagException &) {
        throw CInvalidProfileException(reader.GetLineNumber(), line, "Invalid tag",
                                       CInvalidProfileException::KindInvalidLine);
    } catch (CInvalidProfileException &e) {
        e.SetLine(reader.GetLineNumber());
        throw;
    }
    return true;
}

void CLanguageTopic::HandleLine(const std::string &word, const std::string &line)
{
    CTagToken tags(line);
    bool first = true;
    while (tags.HasMoreTags()) {
        const CTag tag = tags.NextTag();
        if (word == "langdef") {
            // Only the first "lang" tag of the line counts. The flag turns false only once a tag
            // has matched, so other tags before it are skipped.
            if (first && tag.IsName("lang")) {
                // Written back in quotes when it holds a blank.
                if (NeedsQuotes(tag.GetValue()))
                    CheckQuotable(tag.GetValue(), line);
                m_definitionLanguage = tag.GetValue();
                first = false;
            }
        } else if (word == "config") {
            if (first && tag.IsName("language")) {
                if (NeedsQuotes(tag.GetValue()))
                    CheckQuotable(tag.GetValue(), line);
                m_configLanguage = tag.GetValue();
                first = false;
            }
        } else if (tag.IsName("r")) {
            const std::string &value = tag.GetValue();
            const auto comma = value.find(',');
            if (comma == std::string::npos)
                continue;
            const std::string id = value.substr(0, comma);
            const std::string text = Trim(value.substr(comma + 1));
            // The text goes inside double quotes on its own (plain form)
            // and behind its id (template form).
            CheckQuotable(text, line);
            CheckQuotable(id + "," + text, line);
            m_localizer.AddTranslation(m_definitionLanguage, id, text);
        }
    }
}

std::string CLanguageTopic::GetBody(bool withIds) const
{
    std::string body = CTopic::GetBody(withIds);
    // Keys sort by language + "_" + id, so the entries of one language mostly follow each other. A
    // langdef line is written whenever the language differs from the previous entry's. Even keys
    // that interleave, such as those of a language holding "_", therefore read back under the
    // right language.
    if (withIds) {
        bool first = true;
        std::string language;
        for (const auto &item : m_localizer.GetTable()) {
            const CLocalizer::Entry &entry = item.second;
            if (first || entry.language != language) {
                body += "langdef lang=" + TagValue(entry.language) + "\r\n";
                language = entry.language;
                first = false;
            }
            // The id and the text go unescaped inside one quoted value, the form HandleLine reads
            // back.
            body += "t r=\"" + entry.id + "," + entry.text + "\"\r\n";
        }
    } else if (!m_configLanguage.empty()) {
        body += "config language=" + TagValue(m_configLanguage) + "\r\n";
    }
    return body;
}

} // namespace setupwiz
