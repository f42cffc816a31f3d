#pragma once
// The resources built into the wizard (resources_en.cpp and, later, the
// other languages): read once when the tables are first used.
#include <string>
#include <utility>
#include <vector>

#include "setupwiz/util/localized.h"

namespace setupwiz {

struct BuiltInStringTable
{
    LANGID lang;
    std::vector<std::pair<UINT, const char *>> strings;
};
struct BuiltInText
{
    LANGID lang;
    UINT id;
    const char *text;
};

const std::vector<BuiltInStringTable> &BuiltInStringTables();
const std::vector<BuiltInText> &BuiltInTexts();

} // namespace setupwiz
