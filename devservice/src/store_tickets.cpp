// The ticket half of the customer-service store: tickets with their codes and their timelines.
#include <cstdio>

#include "ids.hpp"
#include "store_support.hpp"

namespace velnor::ds {

namespace {
// The order here ties the queries to ticket_of, which reads columns by position, and to
// insert_ticket, which binds its 15 values in this order. A new column has to go into all three
// places, best at the end so that the existing positions hold.
constexpr const char* kTicketCols =
    "id, code, domain_id, title, description, status, priority, category, assignee_id, creator_id, "
    "source_conversation_id, related_conversation_ids, summary, created_at, updated_at";

CsTicketRow ticket_of(const Statement& st) {
    CsTicketRow t;
    t.id = st.text(0);
    t.code = st.text(1);
    t.domain_id = st.text(2);
    t.title = st.text(3);
    t.description = st.text(4);
    t.status = st.text(5);
    t.priority = st.text(6);
    t.category = st.text(7);
    t.assignee_id = st.text(8);
    t.creator_id = st.text(9);
    t.source_conversation_id = st.text(10);
    // With exceptions off, unreadable JSON gives a discarded value instead of throwing. The next
    // line turns that, and JSON of another type, into an empty array, so callers can rely on an
    // array.
    t.related_conversation_ids = json::parse(st.text(11), nullptr, false);
    if (!t.related_conversation_ids.is_array()) t.related_conversation_ids = json::array();
    t.summary = st.text(12);
    t.created_at = st.integer(13);
    t.updated_at = st.integer(14);
    return t;
}
}  // namespace

// Fills its own copy of the ticket and returns it, so the caller has to go on with the returned
// row, not the one passed in.
CsTicketRow SupportStore::insert_ticket(CsTicketRow t) {
    Transaction tx(db_);
    auto count = db_.prepare("SELECT COUNT(*) FROM cs_tickets");
    count.step();
    char code[32];
    // The code is the row count plus one, padded to at least six digits: with 41 tickets stored,
    // the next is TK000042. A longer number is not cut.
    std::snprintf(code, sizeof code, "TK%06lld", static_cast<long long>(count.integer(0) + 1));
    t.id = new_id(clock_.seconds());
    t.code = code;
    t.created_at = t.updated_at = clock_.millis();
    db_.prepare(std::string("INSERT INTO cs_tickets(") + kTicketCols + ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind(1, t.id)
        .bind(2, t.code)
        .bind(3, t.domain_id)
        .bind(4, t.title)
        .bind(5, t.description)
        .bind(6, t.status)
        .bind(7, t.priority)
        .bind(8, t.category)
        .bind(9, t.assignee_id)
        .bind(10, t.creator_id)
        .bind(11, t.source_conversation_id)
        .bind(12, t.related_conversation_ids.dump())
        .bind(13, t.summary)
        .bind(14, t.created_at)
        .bind(15, t.updated_at)
        .run();
    tx.commit();
    return t;
}

// Leaves code, domain, creator, source conversation and creation time as inserted, whatever t
// holds. updated_at comes from the clock, not from t. An unknown id matches no row and changes
// nothing.
void SupportStore::save_ticket(const CsTicketRow& t) {
    db_.prepare(
           "UPDATE cs_tickets SET title=?, description=?, status=?, priority=?, category=?, assignee_id=?, "
           "related_conversation_ids=?, summary=?, updated_at=? WHERE id=?")
        .bind(1, t.title)
        .bind(2, t.description)
        .bind(3, t.status)
        .bind(4, t.priority)
        .bind(5, t.category)
        .bind(6, t.assignee_id)
        .bind(7, t.related_conversation_ids.dump())
        .bind(8, t.summary)
        .bind(9, clock_.millis())
        .bind(10, t.id)
        .run();
}

std::optional<CsTicketRow> SupportStore::ticket(const std::string& id) {
    auto st = db_.prepare(std::string("SELECT ") + kTicketCols + " FROM cs_tickets WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return ticket_of(st);
}

// Builds the SQL text and the list of values side by side. Values are bound by position, so a
// condition has to push its values in the order of its placeholders.
std::vector<CsTicketRow> SupportStore::tickets(const CsTicketFilter& f) {
    // Filters are few and short: placeholders for each value, never the values in the text.
    std::string sql = std::string("SELECT ") + kTicketCols + " FROM cs_tickets WHERE domain_id IN (";
    std::vector<std::string> values;
    for (size_t i = 0; i < f.domains.size(); ++i) sql += i ? ",?" : "?";
    values.insert(values.end(), f.domains.begin(), f.domains.end());
    // Without domains the answer is no tickets, not the tickets of every domain.
    if (f.domains.empty()) return {};
    sql += ")";
    if (!f.assignee.empty()) {
        sql += " AND assignee_id = ?";
        values.push_back(f.assignee);
    }
    if (f.unassigned) sql += " AND assignee_id = ''";
    if (!f.statuses.empty()) {
        sql += " AND status IN (";
        for (size_t i = 0; i < f.statuses.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
        values.insert(values.end(), f.statuses.begin(), f.statuses.end());
    }
    if (!f.conversation_id.empty()) {
        // Matches tickets opened from the conversation or related to it later. Two placeholders,
        // hence the same value twice.
        sql += " AND (source_conversation_id = ? OR EXISTS(SELECT 1 FROM json_each(related_conversation_ids) r WHERE r.value = ?))";
        values.push_back(f.conversation_id);
        values.push_back(f.conversation_id);
    }
    sql += " ORDER BY updated_at DESC, id DESC LIMIT ?";
    auto st = db_.prepare(sql);
    int i = 1;
    // i ends one past the values, where LIMIT stands: two domains, one assignee and one status
    // take places 1 to 4, the limit takes 5.
    for (const auto& v : values) st.bind(i++, v);
    st.bind(i, f.limit);
    std::vector<CsTicketRow> out;
    while (st.step()) out.push_back(ticket_of(st));
    return out;
}

// Id and time are set here, over anything the caller filled in. The ticket's own updated_at does
// not change.
void SupportStore::add_entry(CsTicketEntryRow e) {
    e.id = new_id(clock_.seconds());
    e.created_at = clock_.millis();
    db_.prepare(
           "INSERT INTO cs_ticket_entries(id, ticket_id, kind, body, visibility, author_id, author_type, meta, created_at) "
           "VALUES(?,?,?,?,?,?,?,?,?)")
        .bind(1, e.id)
        .bind(2, e.ticket_id)
        .bind(3, e.kind)
        .bind(4, e.body)
        .bind(5, e.visibility)
        .bind(6, e.author_id)
        .bind(7, e.author_type)
        .bind(8, e.meta.dump())
        .bind(9, e.created_at)
        .run();
}

std::vector<CsTicketEntryRow> SupportStore::entries(const std::string& ticket_id) {
    // Entries written in the same millisecond are told apart by rowid. The column order must match
    // the member order of CsTicketEntryRow, which is filled by position below.
    auto st = db_.prepare(
        "SELECT id, ticket_id, kind, body, visibility, author_id, author_type, meta, created_at FROM cs_ticket_entries "
        "WHERE ticket_id = ? ORDER BY created_at, rowid");
    st.bind(1, ticket_id);
    std::vector<CsTicketEntryRow> out;
    while (st.step()) {
        CsTicketEntryRow e{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6),
                           json::parse(st.text(7), nullptr, false), st.integer(8)};
        if (!e.meta.is_object()) e.meta = json::object();
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace velnor::ds
