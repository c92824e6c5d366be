#pragma once
// The uploader's transport to a receiver in the same process: each request goes straight
// to the receiver and its answer or error comes straight back. The reference backend
// beside the hub's network transport, used by the tests and the reliability benchmark.

#include "DozazedizLocalTransport/ResumableTransferReceiver.h"
#include "DozazedizLocalTransport/TransferUploadTransport.h"

namespace dz::transport {

// The receiver must outlive every task started through the transport.
TransferUploadTransport inProcessTransport(ResumableTransferReceiver& receiver);

}  // namespace dz::transport
