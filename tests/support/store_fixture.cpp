/*
 * Opens a store in the fixture's temporary directory and runs raw SQL on it, taking the database
 * lock anew in each helper. A failed opening is recorded as a test failure and leaves db null.
 */
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

namespace ventrel_test {

using ventrel_lib::persistence::AppDb;
using ventrel_lib::persistence::Statement;

StoreFixture::StoreFixture() {
    auto opened = AppDb::open_in(dir.path());
    if (!opened) ADD_FAILURE() << opened.error();
    db = opened ? opened.value() : nullptr;
}

void StoreFixture::exec(const std::string& sql) const {
    auto access = db->lock();
    ASSERT_TRUE(access.ok());
    auto done = access->connection().execute_batch(sql.c_str());
    // A failed assertion returns from exec alone; the calling test carries on.
    ASSERT_TRUE(done.ok()) << done.error() << "\n" << sql;
}

std::int64_t StoreFixture::integer(const std::string& sql) const {
    auto access = db->lock();
    auto statement = Statement::prepare(access->connection(), sql);
    EXPECT_TRUE(statement.ok()) << sql;
    auto row = statement->step();
    // The query must give at least one row; further rows are not read.
    EXPECT_TRUE(row.ok() && *row) << sql;
    return statement->column_int(0);
}

std::string StoreFixture::text(const std::string& sql) const {
    auto access = db->lock();
    auto statement = Statement::prepare(access->connection(), sql);
    EXPECT_TRUE(statement.ok()) << sql;
    auto row = statement->step();
    EXPECT_TRUE(row.ok() && *row) << sql;
    return statement->column_text(0);
}

}  // namespace ventrel_test
