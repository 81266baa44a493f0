// Object storage on disk, indexed in SQLite. Bodies live under <data>/objects/ in files named by
// the service's own ids (blobs/<blob>, parts/<upload>/<n>, staging/<random>), never by key text;
// the key is only looked up. Keys are unguessable (random hex), so reads by key need no token.
// An object completed from parts keeps its part files where they were uploaded and is read
// across them in order (its pieces are recorded beside it), so completing copies nothing.
// Also the file records shown to their uploader (GET /files) and the multipart uploads in flight,
// each belonging to the account that started it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

constexpr uint64_t kMaxObjectBytes = 500ull * 1024 * 1024;
constexpr uint64_t kMinPartBytes = 5ull * 1024 * 1024;
constexpr int kMaxPartNumber = 10000;

struct ObjectRow {
    std::string key;
    std::string blob;
    std::string owner_id;  // empty for appeal uploads
    std::string content_type;
    std::string etag;
    uint64_t size = 0;
    bool pieced = false;  // read across the part files of the upload `blob`
};

// A direct upload announced by its credentials, until its body arrives.
struct PendingPut {
    std::string key;
    std::string owner_id;
    std::string category;
    std::string file_name;
    std::string content_type;
    uint64_t max_size = 0;
};

struct FileRow {
    std::string id;
    std::string owner_id;
    std::string object_key;
    std::string original_name;
    std::string mime_type;
    std::string category;
    uint64_t size = 0;
    int64_t created_at = 0;  // seconds
};

struct MultipartRow {
    std::string upload_id;
    std::string owner_id;
    std::string key;
    std::string category;
    std::string file_name;
    std::string content_type;
};

struct PartRow {
    int number = 0;
    std::string etag;
    uint64_t size = 0;
};

struct FileQuery {
    std::string category;
    std::string search;
    std::string sort_by = "uploadTime";
    bool ascending = false;
    int64_t page = 1;
    int64_t limit = 20;
};

// What the test hooks change in the object path.
struct PartFault {
    int remaining = 0;
    unsigned status = 0;      // answer this status instead of storing
    uint64_t drop_after = 0;  // close the connection after this many body bytes
    bool no_etag = false;     // store, but answer without ETag
};

class ObjectStore {
  public:
    ObjectStore(Db& db, const Clock& clock, std::filesystem::path root);

    // A fresh unguessable key: "<category>/<32 hex>[.<ext>]" (ext only from [a-z0-9], ≤ 8).
    std::string new_key(const std::string& category, const std::string& file_name) const;

    // Signature of an object request: HMAC over method, key, upload id, part number and expiry.
    std::string sign(const std::string& method, const std::string& key, const std::string& upload_id,
                     const std::string& part, int64_t expires) const;
    bool verify(const std::string& method, const std::string& key, const std::string& upload_id,
                const std::string& part, const std::string& expires, const std::string& signature) const;

    void add_pending(const PendingPut& p);
    std::optional<PendingPut> pending(const std::string& key);

    // A place for an incoming body; the caller moves it into place or it is removed later.
    std::filesystem::path staging_path() const;
    void discard(const std::filesystem::path& staged) const;
    // Moves a finished body into the blob folder under a new blob id and records the object.
    ObjectRow store_object(const std::string& key, const std::string& owner_id,
                           const std::string& content_type, const std::filesystem::path& staged);
    std::optional<ObjectRow> object(const std::string& key);
    // The files an object's bytes are read from, in order, with their recorded sizes.
    std::vector<FilePiece> body_of(const ObjectRow& o);
    void remove_object(const std::string& key);

    FileRow add_file(const FileRow& f);
    std::optional<FileRow> file(const std::string& id);
    std::vector<FileRow> files(const std::string& owner_id, const FileQuery& q, int64_t& total);
    void rename_file(const std::string& id, const std::string& name);
    void remove_file(const std::string& id);
    // The uploader, or a participant of a conversation with a message carrying the file.
    bool may_read_file(const FileRow& f, const std::string& user_id);

    std::string start_upload(const MultipartRow& row);
    std::optional<MultipartRow> upload(const std::string& upload_id);
    PartRow store_part(const std::string& upload_id, int number, const std::filesystem::path& staged);
    std::vector<PartRow> parts(const std::string& upload_id);
    // Makes the listed parts the object, in one transaction: the part files become its pieces
    // (nothing is copied), the upload's records go and parts left out are removed.
    ObjectRow complete_upload(const MultipartRow& u, const std::vector<PartRow>& parts);
    void abort_upload(const std::string& upload_id);

    // Test controls.
    std::map<int, PartFault> part_faults;
    std::map<int, int64_t> part_counts;  // successful part stores by part number
    uint64_t bytes_per_second = 0;       // 0: no cap
    bool form_post = false;              // test: direct uploads are asked for as a form POST

  private:
    std::filesystem::path blob_path(const std::string& blob) const;
    std::filesystem::path part_path(const std::string& upload_id, int number) const;
    void remove_body(const ObjectRow& o);

    Db& db_;
    const Clock& clock_;
    std::filesystem::path root_;
    std::string secret_;
};

}  // namespace velnor::ds
