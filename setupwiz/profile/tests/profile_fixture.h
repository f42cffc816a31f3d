#pragma once
// Profiles written to real files and loaded the way the wizard loads them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "setupwiz/profile/profile.h"
#include "tests/support/temp_root.h"

namespace profile_test {

class ProfileTest : public kestrel_test::TempRootTest
{
protected:
    std::string WriteFile(const std::string &name, const std::string &content) const
    {
        const std::string path = m_root.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Loads the text; a load error fails the test with its report.
    void Load(setupwiz::CProfile &profile, const std::string &content,
              const std::string &name = "profile.ini") const
    {
        const std::string path = WriteFile(name, content);
        try {
            profile.Load(path);
        } catch (const setupwiz::CInvalidProfileException &e) {
            FAIL() << "load failed:" << e.GetErrorText();
        }
    }

    // The error a load of the text raises; fails the test when it loads.
    setupwiz::CInvalidProfileException LoadError(const std::string &content,
                                                 const std::string &name = "profile.ini") const
    {
        setupwiz::CProfile profile;
        try {
            profile.Load(WriteFile(name, content));
        } catch (const setupwiz::CInvalidProfileException &e) {
            return e;
        }
        ADD_FAILURE() << "loaded without error:\n" << content;
        return setupwiz::CInvalidProfileException(0, "", "", 0);
    }
};

// The three variables every profile must have.
inline const char *kIdentity = "set var=CONF_PROVIDER value=\"Example Net\"\r\n"
                               "set var=CONF_REGION value=\"North\"\r\n"
                               "set var=CONF_SERVICE value=\"ADSL\"\r\n";

// A minimal valid archive around the given env.ini lines and further topics.
inline std::string Archive(const std::string &envLines, const std::string &moreTopics = std::string())
{
    return "[ env.ini ]\r\n" + std::string(kIdentity) + envLines + "\r\n" + moreTopics + "[ endofarch ]\r\n";
}

// One topic as written, "" without the topic.
inline std::string TopicText(const setupwiz::CTopic *topic, bool withIds = false)
{
    std::string out;
    if (topic)
        topic->Write(out, withIds);
    return out;
}

} // namespace profile_test
