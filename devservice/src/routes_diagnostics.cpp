// The diagnostics panel's service side: the reachability answer at the API root and the upload of
// debug reports, which is open without sign-in because the panel is reached from the sign-in page.
// Report bodies are stored, never written to the log.
#include "routes.hpp"
#include "store_diagnostics.hpp"

namespace velnor::ds {

namespace {
constexpr size_t kMaxReportBytes = 512 * 1024;
}

void add_diagnostics_routes(Routes r, const Clock& clock, DebugReportStore& reports) {
    r.api.add("GET", "/api/v1/", Access::Public, [&clock](Request&) {
        return ok(json{{"service", "velnor-devservice"}, {"time", clock.millis()}});
    });

    r.api.add("POST", "/api/v1/debug-report", Access::Public, [&reports](Request& req) {
        if (req.body.empty()) throw ApiError{400, "调试报告须为 JSON 对象", "INVALID_BODY"};
        json report = req.json_body();
        DebugReport stored = reports.add(report.dump());
        return ok(json{{"id", stored.id}, {"receivedAt", stored.received_at}});
    }, kMaxReportBytes);

    if (!r.hooks) return;

    // The newest report as {receivedAt, report}; 404 while there is none.
    r.hooks->add("GET", "/__test/debug-report", Access::Public, [&reports](Request&) {
        auto last = reports.last();
        if (!last) throw ApiError{404, "no debug report yet", "NOT_FOUND"};
        return ok(json{{"receivedAt", last->received_at}, {"report", json::parse(last->body)}});
    });
}

}  // namespace velnor::ds
