// tuvo: the diagnostic tool "Tuvo Assistant".
#include "ngui/tuvonguingui.h"

int main(int argc, char *argv[])
{
    return tuvoMain(argc, argv);
}
