#pragma once
// The setup wizard's utility library: everything it offers, in one include.
//   token.h        CToken, the word tokenizer
//   text.h         trimming, numbers, EscapeText / UnescapeText, formatters
//   byte_stream.h  CByteStream, the byte buffer of uploaded files
//   file_system.h  CFileSystem: file names and searches
//   registry.h     CRegistry, ReadRegistryString, ParseMultiString
//   version.h      CFileVersionInfo, COsVersion
//   one_instance.h COneInstance, the single-instance guard
//   process.h      StartProcess, CProcessHandle, RestartWindows
//   shortcut.h     CShortcut (desktop entries), GetShellFolderPath
//   trans_bmp.h    CTransBmp, CTransBmpStatic: images with a transparent colour
//   localized.h    the UI language, localized strings, texts, message boxes
//   dialog_local.h CDialogLocal: dialogs built from forms of the UI language
//   exception_base.h CExceptionBase, base of the wizard's error types
#include "setupwiz/util/byte_stream.h"
#include "setupwiz/util/dialog_local.h"
#include "setupwiz/util/exception_base.h"
#include "setupwiz/util/file_system.h"
#include "setupwiz/util/localized.h"
#include "setupwiz/util/one_instance.h"
#include "setupwiz/util/process.h"
#include "setupwiz/util/registry.h"
#include "setupwiz/util/shortcut.h"
#include "setupwiz/util/text.h"
#include "setupwiz/util/token.h"
#include "setupwiz/util/trans_bmp.h"
#include "setupwiz/util/version.h"
