#pragma once

// The structural checks run after the census. Each writes its progress line
// when it passes and gives the verdict "No" when it fails.

namespace mapcheck {

// The map stays connected without its ring-to-ring edges.
void check_map_connectivity();

// Every ring vertex has exactly two ring entries in its neighbour list.
// `line` is the validator's progress line for this check.
void check_ring_cycle(const char* line);

// The ring-to-ring edges join all ring vertices into one piece.
void check_ring_connectivity();

// Without the kremlin and the ring-to-ring edges, every ring vertex lies in a
// piece of its own, and each kremlin edge leads into a different one.
void check_outside_connections();

}  // namespace mapcheck
