/*
 * Computes std::hash values for the capture protocol records. Each definition feeds the record's
 * fields, in the order listed, into one Hasher and returns the accumulated h.value(). The
 * specializations themselves are declared in the schema headers, as the DZ_CAPTURE_DECLARE_HASH
 * lines show, so each record, its defaulted equality and its line here should name the same
 * fields. Nested records, optionals and lists are passed to add whole, so a composite hash depends
 * on what add does for those types. Examples are a manifest's route, a transfer's files and a
 * guide reference's visual. The bare type names in the macro calls resolve through the
 * using-directive for dz::capture.
 */
#include <string_view>

#include "DozazedizCaptureProtocol/ProtocolSchemas.h"
#include "DozazedizDomain/Hashing.h"

using dz::domain::detail::Hasher;
using namespace dz::capture;

// Expands to the out-of-line body of std::hash<Type>::operator(). The trailing arguments are
// pasted in as one statement that can use the fresh Hasher h and the record x, and the macro adds
// the return of h.value(). Because the macro is variadic, the pasted body may contain top-level
// commas without being split into separate arguments. The operator is noexcept, so an exception
// escaping add would call std::terminate rather than reach the caller.
#define DZ_CAPTURE_HASH(Type, ...)                                                  \
    std::size_t std::hash<Type>::operator()(const Type& x) const noexcept {        \
        Hasher h;                                                                   \
        __VA_ARGS__;                                                                \
        return h.value();                                                           \
    }

// Each line chains one record's fields. Records that compare equal must hash equally, and
// defaulted equality compares every field. Listing every field therefore keeps hashes as distinct
// as equality. If a new field is left out, the hash stays correct, but records differing only in
// that field collide. Changing the order of the chain may change the numbers produced.
DZ_CAPTURE_HASH(LocalEnvelope,
                h.add(x.protocolVersion).add(x.messageID).add(x.replyTo).add(x.type).add(x.sessionID).add(x.projectID)
                    .add(x.transferID).add(x.fileID).add(x.sequence).add(x.offset).add(x.requestedLength)
                    .add(x.payloadLength).add(x.payloadSHA256))
DZ_CAPTURE_HASH(AuthenticatedHello, h.add(x.sessionID).add(x.projectID).add(x.oneTimeToken).add(x.deviceName)
                                        .add(x.deviceModel).add(x.appVersion))
DZ_CAPTURE_HASH(PairingPayload, h.add(x.protocolVersion).add(x.sessionID).add(x.projectID).add(x.hubID)
                                    .add(x.bonjourServiceName).add(x.endpointHosts).add(x.endpointPort)
                                    .add(x.certificateSHA256).add(x.oneTimeToken).add(x.expiresAt))
DZ_CAPTURE_HASH(CaptureGuideManifest, h.add(x.schemaVersion).add(x.projectID).add(x.assetID).add(x.sha256)
                                          .add(x.sourceSHA256).add(x.sampleRate).add(x.channelCount)
                                          .add(x.totalFrames).add(x.performanceStartFrame).add(x.producer))
DZ_CAPTURE_HASH(CaptureGuideVisualReference, h.add(x.assetID).add(x.sha256).add(x.byteLength).add(x.width)
                                                 .add(x.height).add(x.durationMilliseconds).add(x.producer))
DZ_CAPTURE_HASH(CaptureGuideReference, h.add(x.assetID).add(x.sha256).add(x.byteLength).add(x.sampleRate)
                                           .add(x.channelCount).add(x.totalFrames).add(x.performanceStartFrame)
                                           .add(x.producer).add(x.visual))
DZ_CAPTURE_HASH(TransferCapabilities,
                h.add(x.preferredChunkPayload).add(x.maximumChunkPayload).add(x.maximumInFlightChunks))
DZ_CAPTURE_HASH(ProjectDescriptor, h.add(x.schemaVersion).add(x.projectID).add(x.projectName).add(x.guide)
                                       .add(x.metronome).add(x.metronomeLocked).add(x.transferCapabilities)
                                       .add(x.producer))
DZ_CAPTURE_HASH(TransferFile, h.add(x.fileID).add(x.role).add(x.relativeName).add(x.byteLength).add(x.sha256)
                                  .add(x.chunkSize).add(x.chunkHashes))
DZ_CAPTURE_HASH(TransferManifest, h.add(x.schemaVersion).add(x.transferID).add(x.projectID).add(x.captureID)
                                      .add(x.files).add(x.createdAt))
DZ_CAPTURE_HASH(TransferFileStatus, h.add(x.fileID).add(x.completedChunks))
DZ_CAPTURE_HASH(TransferStatus, h.add(x.transferID).add(x.state).add(x.files).add(x.verifiedBytes)
                                    .add(x.finalPackagePath))
DZ_CAPTURE_HASH(TransferChunkRequest, h.add(x.fileID).add(x.sequence).add(x.offset))
DZ_CAPTURE_HASH(CaptureSettings, h.add(x.videoWidth).add(x.videoHeight).add(x.frameRateNumerator)
                                     .add(x.frameRateDenominator).add(x.videoCodec).add(x.audioSampleRate)
                                     .add(x.audioCodec).add(x.orientation))
DZ_CAPTURE_HASH(CaptureRouteSnapshot, h.add(x.inputMode).add(x.inputUID).add(x.inputType).add(x.inputName)
                                          .add(x.outputUID).add(x.outputType).add(x.outputName).add(x.outputUIDs)
                                          .add(x.outputTypes).add(x.sampleRate).add(x.ioBufferDurationMicros)
                                          .add(x.inputLatencyMicros).add(x.outputLatencyMicros)
                                          .add(x.availableInputChannels).add(x.interruptionActive)
                                          .add(x.thermalState))
DZ_CAPTURE_HASH(CaptureAudioSourceMetadata, h.add(x.mode).add(x.deviceUID).add(x.deviceName).add(x.portType)
                                                .add(x.hardwareSampleRate).add(x.hardwareChannelCount)
                                                .add(x.storedSampleRate).add(x.storedChannelCount)
                                                .add(x.isMuxedIntoCaptureVideo))
DZ_CAPTURE_HASH(CaptureEvent, h.add(x.kind).add(x.hostTime).add(x.detail))
DZ_CAPTURE_HASH(CaptureDeviceMetadata, h.add(x.model).add(x.systemVersion).add(x.deviceName))
DZ_CAPTURE_HASH(CapturedMediaMetadata, h.add(x.byteLength).add(x.sha256).add(x.duration).add(x.width)
                                           .add(x.height).add(x.frameRateNumerator).add(x.frameRateDenominator))
DZ_CAPTURE_HASH(DroppedBufferSummary, h.add(x.audio).add(x.video))
DZ_CAPTURE_HASH(CaptureVerificationReport, h.add(x.guideHashMatched).add(x.mediaPlayable).add(x.classification)
                                               .add(x.warnings).add(x.failures))
DZ_CAPTURE_HASH(CaptureManifest, h.add(x.schemaVersion).add(x.captureID).add(x.projectID).add(x.guideAssetID)
                                     .add(x.guideSHA256).add(x.metronome).add(x.settings).add(x.route)
                                     .add(x.audioSource).add(x.audioVideoSync).add(x.clockModel).add(x.timeMap)
                                     .add(x.events).add(x.device).add(x.media).add(x.droppedBuffers)
                                     .add(x.verification).add(x.producer))
DZ_CAPTURE_HASH(CaptureClockObservation, h.add(x.hostTime).add(x.captureTime).add(x.captureClockTime)
                                             .add(x.audioCaptureTime).add(x.guideSampleFrame)
                                             .add(x.guideSampleRate))
DZ_CAPTURE_HASH(CaptureClockModel, h.add(x.hostStart).add(x.captureStart).add(x.audioStart).add(x.slopeNumerator)
                                       .add(x.slopeDenominator).add(x.anchors))
DZ_CAPTURE_HASH(CaptureClockEvidence, h.add(x.observations).add(x.clockModel).add(x.timeMap)
                                          .add(x.residualsMicros).add(x.discontinuityIndices))
DZ_CAPTURE_HASH(CaptureAudioVideoSyncEvidence, h.add(x.observationCount).add(x.durationMicros)
                                                   .add(x.startOffsetMicros).add(x.offsetP50Micros)
                                                   .add(x.offsetP95Micros).add(x.driftPartsPerMillion)
                                                   .add(x.classification).add(x.warnings))
