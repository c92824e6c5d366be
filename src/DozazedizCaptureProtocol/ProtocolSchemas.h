#pragma once
// Every document exchanged with the phone or stored in a capture package.

#include "DozazedizCaptureProtocol/AudioVideoSync.h"
#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "DozazedizCaptureProtocol/ProtocolConstants.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasCapture.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasEnvelope.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasPairing.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
