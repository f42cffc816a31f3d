#pragma once
// The "language.ini" topic: translations of the profile's texts by language
// and the language in which the router's own configuration is made.
#include <memory>
#include <string>

#include "setupwiz/profile/localizer.h"
#include "setupwiz/profile/topic.h"

namespace setupwiz {

class CLanguageTopic : public CTopic
{
public:
    explicit CLanguageTopic(CProfile *profile);
    CLanguageTopic(const CLanguageTopic &other);

    std::unique_ptr<CTopic> Create(CProfile *profile, const std::string &name) const override;
    std::unique_ptr<CTopic> Clone(CProfile *profile) const override;
    bool ConsumeLine(CReader &reader, const std::string &line) override;
    std::string GetBody(bool withIds) const override;

    CLocalizer &GetLocalizer() { return m_localizer; }
    const CLocalizer &GetLocalizer() const { return m_localizer; }
    const std::string &GetConfigLanguage() const { return m_configLanguage; }
    void SetConfigLanguage(const std::string &language) { m_configLanguage = language; }

private:
    void HandleLine(const std::string &word, const std::string &line);

    CLocalizer m_localizer;
    std::string m_definitionLanguage;
    std::string m_configLanguage;
};

} // namespace setupwiz
