#pragma once
// The NAT manager's own pictures (program icon, side and header pictures,
// the Kestrel logo), added to the built-in images under their file names.
void registerPortwizImages();
