// Under AddressSanitizer: what GTK and its libraries keep for the life of
// the process is theirs, not a leak of ours. Include in exactly one source
// file of a test program.
#pragma once

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangocairo-1.0.so\nleak:libpangoft2-1.0.so\n"
           "leak:libcairo.so\nleak:libharfbuzz.so\nleak:libX11.so\nleak:libgdk_pixbuf-2.0.so\n";
}
