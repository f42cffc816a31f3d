/*
 * Show appends each call's text, style and help id to shown, in call order, and returns whatever
 * answer holds, which is IDOK unless a test sets it first. Texts reads back only the texts of
 * those boxes.
 */
#pragma once
// A message-box service for tests: records every box and answers as told.
#include <string>
#include <vector>

#include "setupwiz/util/localized.h"

namespace setupwiz_test {

class RecordingMessageBoxes : public setupwiz::CMessageBoxService
{
public:
    int Show(const std::string &text, UINT style, UINT helpId) override
    {
        shown.push_back({text, style, helpId});
        return answer;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto &box : shown)
            texts.push_back(box.text);
        return texts;
    }

    struct Box
    {
        std::string text;
        UINT style;
        UINT helpId;
    };
    std::vector<Box> shown;
    int answer = setupwiz::IDOK;
};

} // namespace setupwiz_test
