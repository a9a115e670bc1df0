#include "shell/services/sql_values.hpp"

#include "shell/services/sql_error.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace corvane::shell::sql {

namespace {

bool is_byte_array(const Json& value) {
    for (const auto& element : value) {
        if (element.is_number_unsigned()
                ? element.get<std::uint64_t>() > 255
                : !element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255)
            return false;
    }
    return true;
}

} // namespace

void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
    case Json::value_t::null:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case Json::value_t::boolean:
        rc = sqlite3_bind_int(stmt, index, value.get<bool>() ? 1 : 0);
        break;
    case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned: {
        auto n = value.get<std::uint64_t>();
        // Beyond the signed range SQLite itself keeps such a literal as REAL.
        rc = n <= static_cast<std::uint64_t>(std::numeric_limits<sqlite3_int64>::max())
                 ? sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(n))
                 : sqlite3_bind_double(stmt, index, static_cast<double>(n));
        break;
    }
    case Json::value_t::number_float:
        rc = sqlite3_bind_double(stmt, index, value.get<double>());
        break;
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    }
    case Json::value_t::array:
        // An array of byte values is a blob: the form a blob column reads back as.
        if (is_byte_array(value)) {
            std::string bytes;
            for (const auto& element : value)
                bytes += static_cast<char>(element.get<int>());
            rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                               : sqlite3_bind_blob64(stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        [[fallthrough]];
    default: {
        auto text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
    if (rc != SQLITE_OK)
        throw DatabaseError(database_error(db));
}

Json column_value(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
        Json out = Json::array();
        for (std::size_t i = 0; i < size; ++i)
            out.push_back(static_cast<int>(bytes[i]));
        return out;
    }
    default:
        return nullptr;
    }
}

} // namespace corvane::shell::sql
