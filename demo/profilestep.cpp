// The setup wizard's provider profile: loaded from its file, its variables
// read and chosen, and the router configuration it holds expanded for the
// choice, as the wizard does before it hands the files to the router.
#include <QFileInfo>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "setupwiz/profile/profile.h"

namespace demo {

namespace {

// A router file of the profile, expanded: records the lines its conditional
// blocks take for the current variables.
class ExpandedFile : public setupwiz::CTopic
{
public:
    ExpandedFile(setupwiz::CProfile *profile, const setupwiz::CTopic &file) : CTopic(profile, file.GetName())
    {
        for (const setupwiz::CCommand &command : file.GetCommands())
            AddCommand(command.GetText());
    }
    bool ApplyLine(const std::string &line, bool checkOnly) override
    {
        if (!checkOnly)
            lines.push_back(line);
        return true;
    }
    std::vector<std::string> lines;
};

QString q(const std::string &text) { return QString::fromStdString(text); }

// Files that are the wizard's own rather than the router's.
bool isWizardTopic(const std::string &name)
{
    return name == "env.ini" || name == "wizard.ini" || name == "language.ini" || name == "endofarch";
}

} // namespace

bool expandProfile(const Settings &settings)
{
    step(QStringLiteral("Setup wizard: loading the provider profile %1").arg(QFileInfo(settings.profile).fileName()));
    setupwiz::CProfile profile;
    try {
        profile.Load(settings.profile.toStdString());
    } catch (const setupwiz::CInvalidProfileException &e) {
        return fail(QStringLiteral("the profile did not load: ") + q(e.GetErrorText()));
    }
    profile.SetLanguage("en");
    profile.SetDefaultConfigLanguage("en");
    detail(QStringLiteral("provider \"%1\", region \"%2\", service \"%3\"")
               .arg(q(profile.GetProvider()), q(profile.GetRegion()), q(profile.GetService())));
    QStringList asked;
    for (const setupwiz::CEnvDef *def = profile.GetFirstVarDef(); def; def = profile.GetNextVarDef())
        asked << q(def->GetName());
    if (!asked.isEmpty())
        detail(QStringLiteral("the wizard asks for: ") + asked.join(QStringLiteral(", ")));

    std::vector<const setupwiz::CTopic *> files;
    for (const auto &topic : profile.GetTopics())
        if (!isWizardTopic(topic->GetName()))
            files.push_back(topic.get());
    if (files.empty())
        return fail(QStringLiteral("the profile holds no router file"));

    // The same profile for each connection mode the provider offers.
    for (const char *mode : {"pppoe", "pppoa"}) {
        profile.SetVariable("MODE", mode);
        step(QStringLiteral("Setup wizard: the router configuration for MODE=%1").arg(QLatin1String(mode)));
        for (const setupwiz::CTopic *file : files) {
            ExpandedFile expanded(&profile, *file);
            expanded.Expand();
            detail(QStringLiteral("[ %1 ]").arg(q(file->GetName())));
            for (const std::string &line : expanded.lines)
                detail(QStringLiteral("  ") + q(line));
        }
    }
    return true;
}

} // namespace demo
