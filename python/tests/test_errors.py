"""Every error class, with its subclass and fields: as the meanings table decides them, and
as real failures against ovix-sim raise them."""

import datetime
from pathlib import Path

import pytest

import ovixbase
from ovixbase.errors import error_for
from records import makeout_record
from sim_world import PIN, SHORT, SimWorld, free_port

TABLE_CASES = [
    # result, last error, class, fields, meaning
    (-2, "00", ovixbase.TokenNotFound, {}, "no token is open"),
    (-1, "09f101", ovixbase.TokenNotFound, {}, "no token was found"),
    (-1, "090003", ovixbase.TokenNotFound, {}, "the exchange with the token failed: it is gone or did not answer"),
    (-3, "096985", ovixbase.BadArgument, {}, "an argument is missing or has the wrong length"),
    (-1, "0963c2", ovixbase.PinRefused, {"tries_left": 2, "blocked": False}, "wrong PIN, 2 tries left"),
    (-1, "096983", ovixbase.PinRefused, {"tries_left": None, "blocked": True}, "the PIN is blocked"),
    (-1, "096300", ovixbase.TokenRefused, {"status": 0x6300}, "authentication failed"),
    (-1, "096985", ovixbase.TokenRefused, {"status": 0x6985}, "not allowed in this state"),
    (-1, "09d203", ovixbase.TokenRefused, {"status": 0xD203}, "a long transfer stopped after part 3"),
    (-1, "096a99", ovixbase.TokenRefused, {"status": 0x6A99}, "the token refused or failed"),
    (-4, "80000000", ovixbase.ProxyError, {"number": 0x80000000}, "cannot connect to the proxy"),
    (-4, "09010c", ovixbase.ProxyError, {"number": 0x10C}, "the proxy: the scan code is not authentic"),
    (-4, "09010b", ovixbase.ProxyError, {"number": 0x10B}, "the proxy: internal authentication failed"),
    (-4, "80030001", ovixbase.ProxyError, {"number": 0x80030001}, "a request to the proxy failed"),
    (-1, "09f103", ovixbase.OvixError, {"status": 0xF103}, "the token's reply failed the library's check"),
    (-1, "00", ovixbase.OvixError, {"status": 0}, "the token refused or failed"),
]


@pytest.mark.parametrize("result, last_error, error_class, fields, meaning", TABLE_CASES)
def test_each_failure_has_the_class_and_meaning_of_the_table(
    result: int, last_error: str, error_class: type, fields: dict[str, object], meaning: str
) -> None:
    error = error_for(result, last_error, "OX_Something")
    assert type(error) is error_class
    assert (error.result, error.last_error, error.operation) == (result, last_error, "OX_Something")
    assert error.meaning.startswith(meaning)
    assert {name: getattr(error, name) for name in fields} == fields
    assert f"result {result}, last error {last_error}: {error.meaning}" in str(error)


def test_a_token_that_is_not_there_is_not_found(lib: ovixbase.Library, tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("OVIX_TOKEN_SIM", str(tmp_path / "nobody.sock"))
    with pytest.raises(ovixbase.TokenNotFound) as found:
        lib.open()
    assert found.value.result == -1 and found.value.meaning == "no token was found"


def test_a_closed_token_and_a_token_gone_are_not_found(lib: ovixbase.Library, sim: SimWorld) -> None:
    token = lib.open()
    token.close()
    with pytest.raises(ovixbase.TokenNotFound) as closed:
        token.clock()
    assert closed.value.result == -2
    with lib.open() as token:
        sim.stop()
        with pytest.raises(ovixbase.TokenNotFound) as gone:
            token.random(8)
        assert (gone.value.result, gone.value.status) == (-1, 3)
        with pytest.raises(ovixbase.TokenNotFound):
            token.close()


@pytest.mark.parametrize(
    "call",
    [
        lambda token: token.check_pin("123456789"),  # the library's length check
        lambda token: token.check_pin("12\x0034"),  # a NUL would cut the C string
        lambda token: token.random(256),  # only the low byte would reach the token
        lambda token: token.select_type(-1),
        lambda token: token.set_clock(b"\x00", mode=1),  # mode 1 takes a time
        lambda token: token.write_management(b"\x01", mode=4),
        lambda token: token.common_data(b"short key"),
        lambda token: token.invoices(4, key="00", day=datetime.date.today(), first=datetime.date.today()),
        lambda token: token.issue(0, bytes(139)),  # the library's length check
    ],
)
def test_bad_arguments_are_refused_before_anything_is_sent(token: ovixbase.Token, call: object) -> None:
    token.select_type(4)
    with pytest.raises(ovixbase.BadArgument) as refused:
        call(token)  # type: ignore[operator]
    assert refused.value.result == -3 and isinstance(refused.value, ValueError)
    assert token.status().names == {"type_selected"}


def test_a_pin_blocked_by_wrong_tries_is_unlocked_through_the_proxy(token: ovixbase.Token, proxy: ovixbase.Proxy) -> None:
    tries = []
    for _ in range(3):
        with pytest.raises(ovixbase.PinRefused) as refused:
            token.check_pin("99999999")
        tries.append((refused.value.tries_left, refused.value.blocked))
    assert tries == [(2, False), (1, False), (0, False)]
    with pytest.raises(ovixbase.PinRefused) as blocked:
        token.check_pin(PIN)
    assert (blocked.value.blocked, blocked.value.status, blocked.value.meaning) == (True, 0x6983, "the PIN is blocked")
    assert "pin_blocked" in token.status().names
    token.unlock_pin()
    token.check_pin(PIN)
    assert token.status().names >= {"pin_checked"} and "pin_blocked" not in token.status().names


def test_the_token_refusing_says_its_status_word(token: ovixbase.Token) -> None:
    with pytest.raises(ovixbase.TokenRefused) as no_such_type:
        token.select_type(99)
    assert no_such_type.value.status == 0x6A88
    token.select_type(4)
    with pytest.raises(ovixbase.TokenRefused) as without_pin:
        token.issue(0, makeout_record(b"BUYER"))
    assert (without_pin.value.status, without_pin.value.last_error) == (0x6982, "096982")
    assert without_pin.value.meaning == "the PIN has not been checked in this session"


def test_a_reply_that_fails_the_library_s_check_is_a_failure(token: ovixbase.Token, sim: SimWorld) -> None:
    token.check_pin(PIN)
    token.select_type(4)
    day = token.issue(0, makeout_record(b"BUYER")).issue_time.date()
    # The type selected again (two exchanges), the request sent, then the first read cut short.
    sim.token_fault(SHORT, value=10, skip=3)
    with pytest.raises(ovixbase.OvixError) as failed:
        token.invoices(4, first=day, last=day)
    assert type(failed.value) is ovixbase.OvixError
    assert (failed.value.operation, failed.value.result, failed.value.status) == ("OX_QueryInvo", -1, 0xF103)
    assert len(token.invoices(4, first=day, last=day)) == 1


@pytest.mark.parametrize(
    "kind, value, number",
    [
        ("error", 0x105, 0x105),  # the service's error number, as it sent it
        ("close", 0, None),  # a transport code: 8002xxxx
        ("no-marker", 0, None),
    ],
)
def test_a_proxy_fault_is_a_proxy_error_with_its_number(
    token: ovixbase.Token, proxy: ovixbase.Proxy, sim: SimWorld, kind: str, value: int, number: int | None
) -> None:
    sim.proxy_fault(kind, value)
    with pytest.raises(ovixbase.ProxyError) as failed:
        proxy.state(token.disk)
    assert failed.value.result == -4
    if number is not None:
        assert (failed.value.number, failed.value.meaning) == (number, "the proxy: no such disk")
    else:
        assert failed.value.number >> 24 == 0x80
    assert proxy.state(token.disk) == 0


def test_a_proxy_nobody_listens_on_cannot_be_connected(lib: ovixbase.Library, token: ovixbase.Token) -> None:
    nowhere = lib.proxy("127.0.0.1", free_port())
    with pytest.raises(ovixbase.ProxyError) as failed:
        nowhere.state(token.disk)
    assert (failed.value.number, failed.value.meaning) == (0x80000000, "cannot connect to the proxy")
