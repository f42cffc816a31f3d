#pragma once
// One named section of a profile archive, the base of every topic class,
// and the topic factory.
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/profile/command.h"

namespace setupwiz {

class CProfile;
class CReader;

class CTopic
{
public:
    CTopic(CProfile *profile, const std::string &name);
    CTopic(const CTopic &other);
    CTopic &operator=(const CTopic &) = delete;
    virtual ~CTopic();

    // A new empty topic of this name for a profile.
    virtual std::unique_ptr<CTopic> Create(CProfile *profile, const std::string &name) const;
    // Reads the topic's lines up to the next header.
    virtual void Read(CReader &reader);
    // Evaluates the conditional blocks and applies the lines they take.
    virtual void Expand();
    // Appends the topic as text: header, body and an empty line.
    virtual void Write(std::string &out, bool withIds) const;
    virtual void AddCommand(const std::string &line);
    // A copy of the same class with all its data, bound to another profile.
    virtual std::unique_ptr<CTopic> Clone(CProfile *profile) const;
    virtual const std::string &GetName() const;
    virtual bool IsActive() const;
    // The kept command lines, each followed by CR LF.
    virtual std::string GetBody(bool withIds) const;
    // Offered every command line while reading; true: the topic took it.
    virtual bool ConsumeLine(CReader &reader, const std::string &line);
    // Applies one command line (Expand calls it for the lines it takes).
    virtual bool ApplyLine(const std::string &line, bool checkOnly);

    void SetProfile(CProfile *profile) { m_profile = profile; }
    CProfile *GetProfile() const { return m_profile; }
    const std::vector<CCommand> &GetCommands() const { return m_commands; }

    // The first word of a command line (words end at a blank or "=").
    static std::string FirstWord(const std::string &line);

protected:
    void WriteHeader(std::string &out) const;

    std::vector<CCommand> m_commands;
    std::string m_name;
    CProfile *m_profile;
};

// The next topic of the archive, already read; none when a line that is not
// a header comes first (that line is pushed back) or at the end of the file.
// Throws CInvalidProfileException for a header without its closing bracket.
std::unique_ptr<CTopic> ReadTopic(CProfile *profile, CReader &reader);

// A new empty topic of the class that the name selects.
std::unique_ptr<CTopic> CreateTopic(CProfile *profile, const std::string &name);

} // namespace setupwiz
