#pragma once
// The exports of the Ethlinkd module: the in-process server entry points of
// the notify object, and the Windows NT 4 control panel's entry.
#include "platform/com/com.h"

extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void **object);
// Registration under HKEY_CLASSES_ROOT: the class with its module
// ("InprocServer32", "ThreadingModel" = "Apartment") and its ProgIDs.
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
// argv[0], when given, is the caller's window in hexadecimal. *result gets
// one of "STATUS_REBIND", "STATUS_REBOOT", "STATUS_USERCANCEL",
// "STATUS_FAILED", "STATUS_FILENOTFOUND". Needs the process's QApplication.
BOOL WindowsNTControlPanel(DWORD argc, LPSTR *argv, LPCSTR *result);
}

constexpr char kEthlinkdProgId[] = "PPP over Ethernet Protocol Notify Object 0.98";
constexpr char kEthlinkdVersionIndependentProgId[] = "PPP over Ethernet Protocol Notify Object";
