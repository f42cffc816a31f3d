#pragma once
// Real answers of the data-collector core `tuvodc` (from the build's bin/)
// over the stand-in host collector beside the test program.
#include <QString>

namespace gui_test {

// The answer for the element (empty: the whole tree, as "Dc." asks for it),
// all levels deep; empty when the core did not answer.
QString realDcAnswer(const QString &rsElement = QString());

} // namespace gui_test
