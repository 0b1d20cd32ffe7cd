// Lifting the quoted literals out of SQL texts: which texts are lifted, into which shape and
// which parameters, and which are left to be prepared as they are.

#include "store/literal_lifting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace garden::testing {
namespace {

// One SQL text and what lifting it should give; `what` names the case, and shape and literals are
// only compared when lifted is true.
struct LiftCase {
    const char* what;
    std::string sql;
    bool lifted;
    std::string shape;                  // when lifted
    std::vector<std::string> literals;  // when lifted
};

// Printing only the name keeps gtest's parameter output readable instead of dumping the struct's
// bytes.
std::ostream& operator<<(std::ostream& out, const LiftCase& c) {
    return out << c.what;
}

class LiteralLifting : public ::testing::TestWithParam<LiftCase> {};

TEST_P(LiteralLifting, GivesTheShapeAndTheLiterals) {
    const LiftCase& c = GetParam();
    store::LiftedSql out;
    // liftLiterals reports whether it lifted; when it did not, the contents of out are left
    // unchecked.
    ASSERT_EQ(store::liftLiterals(c.sql, out), c.lifted) << c.sql;
    if (c.lifted) {
        EXPECT_EQ(out.shape, c.shape);
        EXPECT_EQ(out.literals, c.literals);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LiteralLifting,
    ::testing::Values(
        LiftCase{"the garden select",
                 "select 银两,会员,会员等级,hua,w7 from 用户 where 姓名='小明'",
                 true,
                 "select 银两,会员,会员等级,hua,w7 from 用户 where 姓名=?",
                 {"小明"}},
        LiftCase{"a doubled quote",
                 "select hua from 用户 where 姓名='O''Brien'",
                 true,
                 "select hua from 用户 where 姓名=?",
                 {"O'Brien"}},
        LiftCase{"only quotes",
                 "select hua from 用户 where 姓名=''''''",
                 true,
                 "select hua from 用户 where 姓名=?",
                 {"''"}},
        LiftCase{"the empty text",
                 "select hua from 用户 where 姓名=''",
                 true,
                 "select hua from 用户 where 姓名=?",
                 {""}},
        LiftCase{"the garden update, numbers stay in the text",
                 "update 用户 set 银两=银两-1000,hua='3|2026-12-12 10:00:00|0;0;0|' where 姓名='玩家 一'",
                 true,
                 "update 用户 set 银两=银两-1000,hua=? where 姓名=?",
                 {"3|2026-12-12 10:00:00|0;0;0|", "玩家 一"}},
        LiftCase{"digits in quotes are a text",
                 "update 用户 set w7='12' where 姓名='34'",
                 true,
                 "update 用户 set w7=? where 姓名=?",
                 {"12", "34"}},
        LiftCase{"what looks like SQL inside a literal",
                 "update 用户 set w7='a;-- /* ? :x @y $z \"q\" ''' where 姓名='n'",
                 true,
                 "update 用户 set w7=? where 姓名=?",
                 {"a;-- /* ? :x @y $z \"q\" '", "n"}},
        LiftCase{"a quote inside a quoted name",
                 "select \"it's\" from t where a='x'",
                 true,
                 "select \"it's\" from t where a=?",
                 {"x"}},
        LiftCase{"a quote inside a bracketed name",
                 "select [it's] from t where a='x'",
                 true,
                 "select [it's] from t where a=?",
                 {"x"}},
        LiftCase{"upper case and leading blanks",
                 "  SELECT hua FROM 用户 WHERE 姓名='a'",
                 true,
                 "  SELECT hua FROM 用户 WHERE 姓名=?",
                 {"a"}},
        LiftCase{"no literal at all", "select count(*) from 用户", true, "select count(*) from 用户", {}},
        LiftCase{"a dollar inside a name",
                 "select a$b from t where c='d'",
                 true,
                 "select a$b from t where c=?",
                 {"d"}},
        LiftCase{"an unclosed quote", "select hua from 用户 where 姓名='abc", false, "", {}},
        LiftCase{"a blob literal", "select * from t where b=x'00ff'", false, "", {}},
        LiftCase{"a literal glued to a word", "select * from t where b=N'abc'", false, "", {}},
        LiftCase{"a line comment", "select hua from 用户 -- it's\n where 姓名='a'", false, "", {}},
        LiftCase{"a block comment", "select hua /* 'x' */ from 用户 where 姓名='a'", false, "", {}},
        LiftCase{"a parameter of its own", "select hua from 用户 where 姓名=? and hua='a'", false, "", {}},
        LiftCase{"a named parameter", "select hua from 用户 where 姓名=:name", false, "", {}},
        LiftCase{"a dollar parameter", "select hua from 用户 where 姓名=$name", false, "", {}},
        LiftCase{"an at parameter", "select hua from 用户 where 姓名=@name", false, "", {}},
        LiftCase{"an unclosed quoted name", "select \"abc from t where a='x'", false, "", {}},
        LiftCase{"a NUL", std::string("select hua from 用户 where 姓名='a") + '\0' + "b'", false, "", {}},
        LiftCase{"DDL", "create table t (a text default 'x')", false, "", {}},
        LiftCase{"a pragma", "PRAGMA journal_mode='WAL'", false, "", {}},
        LiftCase{"the empty text as SQL", "", false, "", {}}));

// One LiftedSql serves three texts: after four literals the second text's literals hold only
// "only", so lifting replaces the vector and shape rather than appending to them.
TEST(LiteralLifting, ReusesItsBuffersFromTextToText) {
    store::LiftedSql out;
    ASSERT_TRUE(store::liftLiterals("update t set a='1',b='2',c='3' where d='4'", out));
    ASSERT_EQ(out.literals.size(), 4U);
    ASSERT_TRUE(store::liftLiterals("select a from t where d='only'", out));
    EXPECT_EQ(out.shape, "select a from t where d=?");
    EXPECT_EQ(out.literals, std::vector<std::string>{"only"});
    EXPECT_FALSE(store::liftLiterals("select a from t where d=x'00'", out));
}

// Numbered mode writes $1, $2, $3 in the order of the literals, and the empty '' still takes its
// own number, $2; the loop that follows checks that $1, ::, E'..' and $$ quotes make it return
// false.
TEST(LiteralLifting, NumbersThePlacesForPostgreSql) {
    store::LiftedSql out;
    ASSERT_TRUE(store::liftLiterals("update 用户 set hua='a''b',w7='' where 姓名='小明'", out,
                                    store::Placeholders::Numbered));
    EXPECT_EQ(out.shape, "update 用户 set hua=$1,w7=$2 where 姓名=$3");
    EXPECT_EQ(out.literals, (std::vector<std::string>{"a'b", "", "小明"}));
    // PostgreSQL's own parameters, casts, escape strings and dollar quotes stay in the text.
    for (const char* sql :
         {"select hua from 用户 where 姓名=$1 and w7='a'", "select '1'::int from t where a='x'",
          "select hua from 用户 where 姓名=E'a\\'", "select $$it's$$ from t where a='x'"}) {
        EXPECT_FALSE(store::liftLiterals(sql, out, store::Placeholders::Numbered)) << sql;
    }
}

}  // namespace
}  // namespace garden::testing
