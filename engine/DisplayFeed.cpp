/*
 * Zeroes a display feed, then marks nothing as dragged.
 */
#include "engine/DisplayFeed.h"

#include <cstring>

void DisplayFeedInitialise(DisplayFeed* feed) {
    std::memset(feed, 0, sizeof *feed);
    // Must follow the memset: 0 would mean parameter 0 is dragged.
    feed->draggedParameter = kDisplayNoDraggedParameter;
}
