// The storage's own origin path, /objects/<key>: signed PUTs of whole objects and of multipart
// parts (bodies streamed to disk by the server, in chunks, under a size limit), signed form POSTs
// of whole objects (the form's last field, `file`, is the object), and reads by key
// with Range. Errors are storage-style XML documents. Requests carrying Authorization are
// refused: the bearer token belongs to the API, never to storage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "http_types.hpp"
#include "store_objects.hpp"

namespace velnor::ds {

bool is_object_path(const std::string& path);

// How the server takes in one object PUT, decided from its head alone.
struct ObjectPutPlan {
    std::optional<Response> refusal;  // answer at once (the body is not read)
    std::filesystem::path staged;     // where the body goes
    uint64_t limit = 0;               // most bytes accepted
    uint64_t drop_after = 0;          // test fault: close after this many bytes (0: never)
    uint64_t bytes_per_second = 0;    // test cap (0: none)
    unsigned fault_status = 0;        // test fault: answer this status instead of storing
    bool no_etag = false;             // test fault: store but leave out ETag
    std::string key, upload_id;
    int part = 0;                     // 0: a whole object
    std::string form_boundary;        // a form POST: the multipart boundary of its body
};

ObjectPutPlan plan_object_put(ObjectStore& store, const Request& head);
// The `file` field of a multipart form body in `form`, copied into `out`; false when the body is
// not such a form.
bool extract_form_file(const std::filesystem::path& form, const std::string& boundary, const std::filesystem::path& out);
// The body is complete in plan.staged.
Response finish_object_put(ObjectStore& store, const ObjectPutPlan& plan);
// GET/HEAD of an object (a Range of one span is served from memory, at most 16 MiB of it).
Response read_object(ObjectStore& store, const Request& req);
Response object_error(unsigned status, const std::string& code, const std::string& message);

// A signed address on the storage origin: PUT of an object or part, or a GET good for an hour.
std::string object_url(const std::string& origin, const std::string& key);
std::string signed_object_url(ObjectStore& store, const std::string& origin, const std::string& method,
                              const std::string& key, const std::string& upload_id = {}, int part = 0,
                              int64_t now = 0, int64_t ttl = 3600);

}  // namespace velnor::ds
