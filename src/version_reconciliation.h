// The one version record of a joined file: the first complete one met in the
// run is written, and every later one is held against it.
#ifndef CAPJOIN_VERSION_RECONCILIATION_H
#define CAPJOIN_VERSION_RECONCILIATION_H

#include "capture_layout.h"

struct JoinState {
    bool version_written = false;
    VersionRecord written_version{};  // meaningful once version_written is set
};

// Handles the version record whose header was just read from `source`: reads
// its 18-byte body, then writes it or reports how it differs from the one written.
void handle_version_record(JoinState& state, const RecordHeader& header, CaptureSource& source,
                           CaptureDest& dest);

#endif
