// Which importer runs for which component.
#include "importers.h"

#include <cstdio>

#include "routimp.h"

ImportFunction ImporterOf(CustComponentMask bit) { return bit == CUST_ROUTING ? ImportRouting : nullptr; }

int ImportNotAvailable(const CustComponent& component) {
    fprintf(stderr, "\n   custimpt: the import of %s files is not available in this installation\n",
            component.extension);
    return 1;
}
