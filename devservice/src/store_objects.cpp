/*
 * Stores object bodies as files and everything known about them in SQLite. A body reaches an
 * object in one of two ways: a single staged file is moved in under a new blob id, or numbered
 * part files are gathered under an upload id and become the object's pieces on completion. Old
 * bodies are removed only after the records have stopped naming them, so an interruption leaves a
 * spare file and not a record without its bytes. File records sit on top of objects, and deleting
 * one deletes its object too. Request signatures depend on a secret held by the store instance.
 */
#include "store_objects.hpp"

#include <set>

#include "crypto.hpp"
#include "ids.hpp"

namespace fs = std::filesystem;

namespace velnor::ds {

namespace {
// Step 2 gives existing objects pieced = 0, so they go on being read as single blob files.
// object_pieces has no foreign key, so its rows have to be deleted explicitly, as remove_body()
// does. The key (upload_id, part_number) keeps one row per part when a part is sent again.
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE objects(
  object_key TEXT PRIMARY KEY,
  blob TEXT NOT NULL,
  owner_id TEXT NOT NULL DEFAULT '',
  content_type TEXT NOT NULL DEFAULT 'application/octet-stream',
  etag TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE pending_objects(
  object_key TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT 'file',
  file_name TEXT NOT NULL DEFAULT '',
  content_type TEXT NOT NULL DEFAULT '',
  max_size INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE files(
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  object_key TEXT NOT NULL,
  original_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  category TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX files_owner ON files(owner_id, created_at);
CREATE TABLE multipart_uploads(
  upload_id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  object_key TEXT NOT NULL,
  category TEXT NOT NULL,
  file_name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE multipart_parts(
  upload_id TEXT NOT NULL REFERENCES multipart_uploads(upload_id) ON DELETE CASCADE,
  part_number INTEGER NOT NULL,
  etag TEXT NOT NULL,
  size INTEGER NOT NULL,
  PRIMARY KEY(upload_id, part_number));
)SQL"},
    // Objects completed from parts are read across the part files (`blob` is the upload id).
    {2, R"SQL(
ALTER TABLE objects ADD COLUMN pieced INTEGER NOT NULL DEFAULT 0;
CREATE TABLE object_pieces(
  blob TEXT NOT NULL,
  seq INTEGER NOT NULL,
  part_number INTEGER NOT NULL,
  size INTEGER NOT NULL,
  PRIMARY KEY(blob, seq));
)SQL"},
};

// file_of() reads these by position and add_file() binds them in the same order.
constexpr const char* kFileCols = "id, owner_id, object_key, original_name, mime_type, category, size, created_at";

FileRow file_of(const Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5),
            static_cast<uint64_t>(st.integer(6)), st.integer(7)};
}

// Gives the last extension in lower case with its dot, or nothing: "Photo.JPEG" gives ".jpeg",
// "a.tar.gz" gives ".gz", and "x.c++" gives an empty string because of the plus signs.
std::string safe_extension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = to_lower(name.substr(dot + 1));
    // Covers a name ending in a dot. An extension longer than eight characters is dropped, not
    // shortened.
    if (ext.empty() || ext.size() > 8) return {};
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    return "." + ext;
}

// Replaces the whole row for a key, creation time included. The previous blob id is lost with it,
// so callers look up the old object first if they want to remove its body.
void record_object(Db& db, const ObjectRow& o, int64_t now) {
    db.prepare("INSERT OR REPLACE INTO objects(object_key, blob, owner_id, content_type, etag, size, created_at, pieced) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, o.key)
        .bind(2, o.blob)
        .bind(3, o.owner_id)
        .bind(4, o.content_type)
        .bind(5, o.etag)
        .bind(6, static_cast<int64_t>(o.size))
        .bind(7, now)
        .bind(8, static_cast<int64_t>(o.pieced))
        .run();
}
}  // namespace

// The secret is drawn anew for each instance and not saved, so signatures handed out before a
// restart no longer verify after it.
ObjectStore::ObjectStore(Db& db, const Clock& clock, fs::path root)
    : db_(db), clock_(clock), root_(std::move(root)), secret_(random_bytes(32)) {
    migrate(db_, "objects", kSteps);
    // Existing folders are accepted; a real failure throws and the store is not constructed.
    fs::create_directories(root_ / "blobs");
    fs::create_directories(root_ / "parts");
    fs::create_directories(root_ / "staging");
    // Bodies cut off by a stop never finished; nothing refers to them.
    for (const auto& e : fs::directory_iterator(root_ / "staging")) fs::remove(e.path());
}

// Keeps only a to z and hyphens of the lowered category, so slashes, dots and digits cannot shape
// the folder: "Chat-Files2" becomes "chat-files", and a category with nothing left becomes "file".
// Of the file name, only the checked extension goes into the key.
std::string ObjectStore::new_key(const std::string& category, const std::string& file_name) const {
    std::string folder;
    for (char c : to_lower(category))
        if ((c >= 'a' && c <= 'z') || c == '-') folder += c;
    if (folder.empty()) folder = "file";
    return folder + "/" + random_hex(16) + safe_extension(file_name);
}

std::string ObjectStore::sign(const std::string& method, const std::string& key,
                              const std::string& upload_id, const std::string& part,
                              int64_t expires) const {
    // The newlines keep neighbouring fields apart: key "a" with upload "bc" signs a different text
    // than key "ab" with upload "c". verify() builds the same text through this method, so both
    // sides change together.
    std::string text = method + "\n" + key + "\n" + upload_id + "\n" + part + "\n" + std::to_string(expires);
    return base64url_encode(hmac_sha256(secret_, text));
}

bool ObjectStore::verify(const std::string& method, const std::string& key, const std::string& upload_id,
                         const std::string& part, const std::string& expires,
                         const std::string& signature) const {
    // At most twelve characters, all digits by the loop below, means stoll can neither overflow
    // nor throw on what the request sent.
    if (expires.empty() || signature.empty() || expires.size() > 12) return false;
    for (char c : expires)
        if (c < '0' || c > '9') return false;
    int64_t at = std::stoll(expires);
    // An expiry equal to the current second is still accepted.
    if (at < clock_.seconds()) return false;
    return constant_time_equal(sign(method, key, upload_id, part, at), signature);
}

// Announcing a key again replaces the earlier entry. The entry outlives store_object() and goes
// when add_file() or remove_object() handles the key.
void ObjectStore::add_pending(const PendingPut& p) {
    db_.prepare("INSERT OR REPLACE INTO pending_objects(object_key, owner_id, category, file_name, content_type, max_size, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, p.key)
        .bind(2, p.owner_id)
        .bind(3, p.category)
        .bind(4, p.file_name)
        .bind(5, p.content_type)
        .bind(6, static_cast<int64_t>(p.max_size))
        .bind(7, clock_.seconds())
        .run();
}

std::optional<PendingPut> ObjectStore::pending(const std::string& key) {
    auto st = db_.prepare("SELECT object_key, owner_id, category, file_name, content_type, max_size FROM pending_objects WHERE object_key = ?");
    st.bind(1, key);
    if (!st.step()) return std::nullopt;
    return PendingPut{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), static_cast<uint64_t>(st.integer(5))};
}

// Only makes up a name; nothing is created on disk. Staging lies under the same root as blobs and
// parts, so a finished body can be renamed into place instead of copied.
fs::path ObjectStore::staging_path() const { return root_ / "staging" / random_hex(16); }

// Takes the error code overload and drops the result, so a file that is already gone or cannot be
// removed does not throw.
void ObjectStore::discard(const fs::path& staged) const {
    std::error_code ec;
    fs::remove(staged, ec);
}

fs::path ObjectStore::blob_path(const std::string& blob) const { return root_ / "blobs" / blob; }

ObjectRow ObjectStore::store_object(const std::string& key, const std::string& owner_id,
                                    const std::string& content_type, const fs::path& staged) {
    // Each body gets a new blob id, so replacing an object does not write over the file that the
    // current record names. The etag is random and not a digest of the content. The size has to be
    // read here, before the rename takes the staged path away.
    ObjectRow o{key, random_hex(16), owner_id, content_type.empty() ? "application/octet-stream" : content_type,
                random_hex(16), fs::file_size(staged)};
    // The file is in place before the record names it.
    fs::rename(staged, blob_path(o.blob));
    // Has to be read before record_object() overwrites the row, or the old blob id would be lost.
    auto old = object(key);
    record_object(db_, o, clock_.seconds());
    // Only once nothing refers to the old body (a stop in between leaves an unused file).
    if (old) remove_body(*old);
    return o;
}

std::optional<ObjectRow> ObjectStore::object(const std::string& key) {
    auto st = db_.prepare("SELECT object_key, blob, owner_id, content_type, etag, size, pieced FROM objects WHERE object_key = ?");
    st.bind(1, key);
    if (!st.step()) return std::nullopt;
    return ObjectRow{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), static_cast<uint64_t>(st.integer(5)), st.integer(6) != 0};
}

std::vector<FilePiece> ObjectStore::body_of(const ObjectRow& o) {
    if (!o.pieced) return {{blob_path(o.blob).string(), o.size}};
    // Pieces come in the order recorded at completion, by seq and not by part number. Their sizes
    // are the recorded ones; the files are not opened here.
    auto st = db_.prepare("SELECT part_number, size FROM object_pieces WHERE blob = ? ORDER BY seq");
    st.bind(1, o.blob);
    std::vector<FilePiece> out;
    while (st.step())
        out.push_back({part_path(o.blob, static_cast<int>(st.integer(0))).string(), static_cast<uint64_t>(st.integer(1))});
    return out;
}

// Expects that the object's record has already been deleted or replaced. For a pieced object the
// blob is the upload id, so both the piece rows and the part folder are found by it. File errors
// are ignored.
void ObjectStore::remove_body(const ObjectRow& o) {
    if (!o.pieced) return discard(blob_path(o.blob));
    db_.prepare("DELETE FROM object_pieces WHERE blob = ?").bind(1, o.blob).run();
    std::error_code ec;
    fs::remove_all(root_ / "parts" / o.blob, ec);
}

void ObjectStore::remove_object(const std::string& key) {
    // Looked up before the delete, because the row holds the blob id needed to find the body. For
    // an unknown key the deletes match nothing and no file is touched.
    auto o = object(key);
    db_.prepare("DELETE FROM objects WHERE object_key = ?").bind(1, key).run();
    db_.prepare("DELETE FROM pending_objects WHERE object_key = ?").bind(1, key).run();
    if (o) remove_body(*o);
}

// The id and time of the input are ignored; the returned copy carries the stored ones.
FileRow ObjectStore::add_file(const FileRow& in) {
    FileRow f = in;
    f.id = new_id(clock_.seconds());
    f.created_at = clock_.seconds();
    db_.prepare(std::string("INSERT INTO files(") + kFileCols + ") VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, f.id)
        .bind(2, f.owner_id)
        .bind(3, f.object_key)
        .bind(4, f.original_name)
        .bind(5, f.mime_type)
        .bind(6, f.category)
        .bind(7, static_cast<int64_t>(f.size))
        .bind(8, f.created_at)
        .run();
    // The upload now has its file record, so the announcement for its key is finished.
    db_.prepare("DELETE FROM pending_objects WHERE object_key = ?").bind(1, f.object_key).run();
    return f;
}

std::optional<FileRow> ObjectStore::file(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kFileCols + " FROM files WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return file_of(st);
}

std::vector<FileRow> ObjectStore::files(const std::string& owner_id, const FileQuery& q, int64_t& total) {
    // The order is chosen from a fixed set; the values are bound.
    std::string order = q.sort_by == "size" ? "size" : q.sort_by == "name" ? "original_name" : "created_at";
    // Any other sort_by, the default "uploadTime" included, sorts by created_at.
    order += q.ascending ? " ASC" : " DESC";
    // Numbered parameters let one bound value be used several times. An empty category or search
    // turns its condition off, and "image" also finds avatars. instr() looks for the text
    // literally, so a percent sign in the search is no wildcard; SQLite's lower() folds ASCII
    // letters only, unless extended.
    std::string where = " WHERE owner_id = ?1 AND (?2 = '' OR category = ?2 OR (?2 = 'image' AND category = 'avatar'))"
                        " AND (?3 = '' OR instr(lower(original_name), lower(?3)) > 0)";
    // Counts all matches with the same conditions but without the page limits, so `total` can
    // exceed the number of rows returned.
    auto count = db_.prepare("SELECT COUNT(*) FROM files" + where);
    count.bind(1, owner_id).bind(2, q.category).bind(3, q.search);
    total = count.step() ? count.integer(0) : 0;
    // The id settles equal sizes, names or times, so a row keeps its place from one page to the
    // next.
    auto st = db_.prepare(std::string("SELECT ") + kFileCols + " FROM files" + where + " ORDER BY " + order +
                          ", id DESC LIMIT ?4 OFFSET ?5");
    // Pages count from 1: page 3 with a limit of 20 skips 40 rows.
    st.bind(1, owner_id).bind(2, q.category).bind(3, q.search).bind(4, q.limit).bind(5, (q.page - 1) * q.limit);
    std::vector<FileRow> out;
    while (st.step()) out.push_back(file_of(st));
    return out;
}

// Changes the shown name only. The object key, with the extension it got at the start, stays the
// same.
void ObjectStore::rename_file(const std::string& id, const std::string& name) {
    db_.prepare("UPDATE files SET original_name = ? WHERE id = ?").bind(1, name).bind(2, id).run();
}

void ObjectStore::remove_file(const std::string& id) {
    // The row is read first because it holds the object key that the last step needs. An unknown
    // id ends here.
    auto f = file(id);
    if (!f) return;
    db_.prepare("DELETE FROM files WHERE id = ?").bind(1, id).run();
    remove_object(f->object_key);
}

bool ObjectStore::may_read_file(const FileRow& f, const std::string& user_id) {
    if (f.owner_id == user_id) return true;
    // The reader must be an active participant of a conversation that holds an undeleted message
    // whose metadata names this file id. json_valid() is there because json_extract() raises an
    // error on malformed JSON. One match is enough, hence LIMIT 1.
    auto st = db_.prepare(
        "SELECT 1 FROM messages m JOIN participants p ON p.conversation_id = m.conversation_id "
        "WHERE p.user_id = ? AND p.is_active = 1 AND m.deleted = 0 AND json_valid(m.metadata) "
        "AND json_extract(m.metadata, '$.fileId') = ? LIMIT 1");
    st.bind(1, user_id).bind(2, f.id);
    return st.step();
}

// Makes its own upload id and returns it; row.upload_id is not used.
std::string ObjectStore::start_upload(const MultipartRow& row) {
    std::string id = random_hex(16);
    db_.prepare("INSERT INTO multipart_uploads(upload_id, owner_id, object_key, category, file_name, content_type, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(1, id)
        .bind(2, row.owner_id)
        .bind(3, row.key)
        .bind(4, row.category)
        .bind(5, row.file_name)
        .bind(6, row.content_type)
        .bind(7, clock_.seconds())
        .run();
    // store_part() renames into this folder and does not create it.
    fs::create_directories(root_ / "parts" / id);
    return id;
}

// Finds open uploads only: both completing and aborting delete the row.
std::optional<MultipartRow> ObjectStore::upload(const std::string& upload_id) {
    auto st = db_.prepare("SELECT upload_id, owner_id, object_key, category, file_name, content_type FROM multipart_uploads WHERE upload_id = ?");
    st.bind(1, upload_id);
    if (!st.step()) return std::nullopt;
    return MultipartRow{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)};
}

// The plain decimal number is the file name, which the cleanup in complete_upload() compares
// against.
fs::path ObjectStore::part_path(const std::string& upload_id, int number) const {
    return root_ / "parts" / upload_id / std::to_string(number);
}

// Sending a number again replaces both the file and the row, and the part gets a new random etag.
// Callers therefore have to use the etag of the latest store.
PartRow ObjectStore::store_part(const std::string& upload_id, int number, const fs::path& staged) {
    PartRow p{number, random_hex(16), fs::file_size(staged)};
    fs::rename(staged, part_path(upload_id, number));
    db_.prepare("INSERT OR REPLACE INTO multipart_parts(upload_id, part_number, etag, size) VALUES(?, ?, ?, ?)")
        .bind(1, upload_id)
        .bind(2, number)
        .bind(3, p.etag)
        .bind(4, static_cast<int64_t>(p.size))
        .run();
    // Counts every store, repeats included: part 3 sent twice leaves one row but a count of 2.
    part_counts[number] += 1;
    return p;
}

// The column is an integer, so part 2 comes before part 10.
std::vector<PartRow> ObjectStore::parts(const std::string& upload_id) {
    auto st = db_.prepare("SELECT part_number, etag, size FROM multipart_parts WHERE upload_id = ? ORDER BY part_number");
    st.bind(1, upload_id);
    std::vector<PartRow> out;
    while (st.step()) out.push_back({static_cast<int>(st.integer(0)), st.text(1), static_cast<uint64_t>(st.integer(2))});
    return out;
}

// Takes the list as given: its order becomes the byte order of the object, and its sizes are
// recorded without looking at the files again.
ObjectRow ObjectStore::complete_upload(const MultipartRow& u, const std::vector<PartRow>& list) {
    // The upload id becomes the blob id, which lets body_of() find the part files where they
    // already are. The size starts at 0 and is summed below.
    ObjectRow o{u.key, u.upload_id, u.owner_id, u.content_type.empty() ? "application/octet-stream" : u.content_type,
                random_hex(16), 0, true};
    for (const auto& p : list) o.size += p.size;
    auto old = object(u.key);
    {
        // All or nothing: after a stop the upload is either still open with its parts, or the
        // object, read from the same part files.
        Transaction t(db_);
        record_object(db_, o, clock_.seconds());
        // Clears pieces already recorded under this id, so the inserts below cannot collide on
        // (blob, seq).
        db_.prepare("DELETE FROM object_pieces WHERE blob = ?").bind(1, o.blob).run();
        // Numbers the pieces without gaps even where part numbers have them: parts 2, 5 and 9 get
        // seq 0, 1 and 2.
        int64_t seq = 0;
        for (const auto& p : list)
            db_.prepare("INSERT INTO object_pieces(blob, seq, part_number, size) VALUES(?, ?, ?, ?)")
                .bind(1, o.blob)
                .bind(2, seq++)
                .bind(3, p.number)
                .bind(4, static_cast<int64_t>(p.size))
                .run();
        // Only the rows go; the part files stay, as they are now the object's body.
        db_.prepare("DELETE FROM multipart_parts WHERE upload_id = ?").bind(1, u.upload_id).run();
        db_.prepare("DELETE FROM multipart_uploads WHERE upload_id = ?").bind(1, u.upload_id).run();
        t.commit();
    }
    // Runs after the commit, when the old body is no longer referenced. The blob comparison
    // prevents deleting the files just recorded, should the old object come from this same upload.
    if (old && old->blob != o.blob) remove_body(*old);
    // Parts uploaded but left out of the object are not part of it.
    std::set<std::string> kept;
    // Kept as text because the folder entries are compared by file name.
    for (const auto& p : list) kept.insert(std::to_string(p.number));
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(root_ / "parts" / u.upload_id, ec))
        if (!kept.count(e.path().filename().string())) fs::remove(e.path(), ec);
    return o;
}

// Meant for uploads still open: after completion the same folder holds the object's bytes. The
// rows go first, so an interruption leaves stray part files and no upload that has lost its parts.
void ObjectStore::abort_upload(const std::string& upload_id) {
    db_.prepare("DELETE FROM multipart_parts WHERE upload_id = ?").bind(1, upload_id).run();
    db_.prepare("DELETE FROM multipart_uploads WHERE upload_id = ?").bind(1, upload_id).run();
    std::error_code ec;
    fs::remove_all(root_ / "parts" / upload_id, ec);
}

}  // namespace velnor::ds
