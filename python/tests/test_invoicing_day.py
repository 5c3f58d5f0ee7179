"""An invoicing day through the object layer against ovix-sim: the PIN, a type selected,
invoices issued and found again exactly as issued, voided, signed, and counted."""

import dataclasses
import datetime
import hashlib

import ovixbase
from records import makeout_record
from sim_world import PIN, SimWorld

TYPE = 4
TAXPAYER = "91310000MA1FL0000X"
OFFICE = "13100"
# What a stored invoice has in common with the invoice as it was issued.
SHARED_FIELDS = ("type", "key", "key_part_1", "key_part_2", "numeric_code", "cipher_text", "issue_time", "record")


def same_as_issued(stored: ovixbase.StoredInvoice, issued: ovixbase.IssuedInvoice) -> bool:
    return all(getattr(stored, field) == getattr(issued, field) for field in SHARED_FIELDS) and stored.kind == issued.kind


def test_a_day_of_invoices_comes_back_as_it_was_issued(token: ovixbase.Token, sim: SimWorld) -> None:
    token.check_pin(PIN)
    sizes = token.select_type(TYPE)
    provisioned = sim.type(TYPE)
    assert {field.name: getattr(sizes, field.name) for field in dataclasses.fields(sizes) if field.name != "record"} == {
        key: value for key, value in provisioned.items() if key != "section"
    }
    first = token.issue(0, makeout_record(b"BUYER ONE"))
    second = token.issue(1, makeout_record(b"BUYER TWO"))
    section = provisioned["section"]["code"]
    assert (first.key, second.key) == (section + "00000001", section + "00000002")
    assert len(first.numeric_code) == sizes.numeric_code_characters
    assert len(first.cipher_text) == sizes.cipher_characters
    assert abs(first.issue_time - token.clock()) < datetime.timedelta(minutes=1)

    day = first.issue_time.date()
    of_the_day = token.invoices(TYPE, day=day)
    assert [invoice.state for invoice in of_the_day] == ["issued", "issued"]
    assert [same_as_issued(stored, issued) for stored, issued in zip(of_the_day, (first, second))] == [True, True]
    assert token.invoices(TYPE, first=day, last=day) == of_the_day
    assert token.invoices(TYPE) == of_the_day
    assert token.invoices(TYPE, key=second.key) == of_the_day[1:]
    assert token.invoices(TYPE, day=day + datetime.timedelta(days=1)) == []

    token.void(second.key)
    token.sign(first.key, "SIGNED BY PYTHON")
    stored_first, stored_second = token.invoices(TYPE, day=day)
    assert (stored_first.state, stored_first.signed, stored_first.signature) == ("issued", True, "SIGNED BY PYTHON")
    assert (stored_second.state, stored_second.signed, stored_second.signature) == ("voided", False, None)
    assert same_as_issued(stored_second, second)

    summary = {entry.type: entry for entry in token.summary()}
    assert (summary[TYPE].issued, summary[TYPE].voided, summary[TYPE].numbers_left) == (2, 1, section_count(sim) - 2)
    assert token.types() == [entry["type"] for entry in sim.token["invoice_types"]]
    assert {"pin_checked", "type_selected"} <= token.status().names


def section_count(sim: SimWorld) -> int:
    return int(sim.type(TYPE)["section"]["count"])


def test_the_next_number_voided_blank_is_stored_without_codes(token: ovixbase.Token, sim: SimWorld) -> None:
    token.check_pin(PIN)
    token.select_type(TYPE)
    issued = token.issue(0, makeout_record(b"BUYER"))
    next_key = issued.key[:-8] + "00000002"
    token.void_blank(next_key)
    blank = token.invoices(TYPE, key=next_key)
    assert [(invoice.state, invoice.numeric_code, invoice.cipher_text, invoice.record) for invoice in blank] == [
        ("blank", "", "", b"")
    ]
    assert token.issue(0, makeout_record(b"BUYER")).key == issued.key[:-8] + "00000003"


def test_the_scan_codes_of_an_issued_invoice_check_at_the_proxy(token: ovixbase.Token, proxy: ovixbase.Proxy) -> None:
    token.check_pin(PIN)
    token.select_type(TYPE)
    invoice = token.issue(0, makeout_record(b"BUYER"))
    day = invoice.issue_time.date()
    proxy.verify_numeric_code(token.disk, day, TAXPAYER, OFFICE, invoice.plain, invoice.numeric_code)
    restored = proxy.restore_cipher_text(token.disk, day, TAXPAYER, OFFICE, invoice.cipher_text, bytes([56, 55, 0]))
    assert restored.startswith(bytes([TYPE, 6, 4]) + invoice.plain)
    altered = invoice.numeric_code[:-1] + ("1" if invoice.numeric_code[-1] == "0" else "0")
    try:
        proxy.verify_numeric_code(token.disk, day, TAXPAYER, OFFICE, invoice.plain, altered)
    except ovixbase.ProxyError as refused:
        assert refused.number == 0x10C
    else:
        raise AssertionError("an altered numeric code passed")


def test_texts_cross_as_gbk_and_bytes_as_bytes(lib: ovixbase.Library, token: ovixbase.Token, proxy: ovixbase.Proxy) -> None:
    key = bytes(range(1, 13))
    token.write_common_data(key, "增值税发票 OVIX")
    assert token.common_data(key) == "增值税发票 OVIX"
    assert token.common_data_index() == {key: len("增值税发票 OVIX".encode("gbk"))}
    token.delete_common_data(key)
    assert token.common_data_index() == {}

    assert lib.md5("增值税") == lib.md5("增值税".encode("gbk"))
    assert lib.md5("abc") == hashlib.md5(b"ABC").hexdigest().upper()  # Latin letters upper-cased first
    assert lib.hex_to_text(lib.text_to_hex("发票")) == "发票"
    assert lib.text_to_hex("AB", 8) == "41422020"
    assert (lib.int_to_hex(-1), lib.hex_to_int("00FF")) == ("ffffffffffffffff", 255)

    data = bytes(range(32))
    encrypted = proxy.encrypt("3000", token.disk, data)
    assert encrypted != data and len(encrypted) == len(data)
    assert proxy.decrypt("3000", token.disk, encrypted) == data
    assert len(token.random(16)) == 16
    assert proxy.set_state(token.disk, 2) == 2 and proxy.state(token.disk) == 2
