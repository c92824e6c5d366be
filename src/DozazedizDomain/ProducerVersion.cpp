/*
 * Builds, checks, encodes and hashes the producer stamp. Decoding requires the three core keys,
 * reads build as optional and checks nothing. The checks are left to satisfiesProducerRule, which
 * callers reach through validateProducer.
 */
#include "DozazedizDomain/ProducerVersion.h"

#include "DozazedizDomain/Hashing.h"
#include "Platform/Text/Text.h"

namespace dz::domain {

ProducerVersion ProducerVersion::current(std::string_view component, std::string_view version) {
    return ProducerVersion{1, std::string(component), std::string(version), std::nullopt};
}

bool ProducerVersion::satisfiesProducerRule() const {
    // A stamp decoded with schemaVersion 0 or a component of only spaces fails here, even though
    // fromJson accepted it.
    return schemaVersion != 0 && !dz::text::isBlank(component) && !dz::text::isBlank(version);
}

ProducerVersion ProducerVersion::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    ProducerVersion p;
    p.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    p.component = r.required<std::string>("component");
    p.version = r.required<std::string>("version");
    p.build = r.optional<std::string>("build");
    return p;
}

dz::json::Value ProducerVersion::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion).set("component", component).set("version", version).set("build", build);
    return w.take();
}

}  // namespace dz::domain

std::size_t std::hash<dz::domain::ProducerVersion>::operator()(const dz::domain::ProducerVersion& p) const noexcept {
    // Every field that the defaulted == compares is hashed, so equal stamps hash equally.
    return dz::domain::detail::Hasher().add(p.schemaVersion).add(p.component).add(p.version).add(p.build).value();
}
