#pragma once
// What the device-type plug-ins import from `tuvosystray`, which they link:
// the main program's interface object, null before the program hands it
// over and after the GUI modules go; after a restart, the new one.
class CTuvoNguiItfc;

extern "C" CTuvoNguiItfc *getSystrayNguiItfc();
