"""Threads sharing one Library: each export and the reading of its error are one step, so
that every thread sees its own call's result and status, never another's."""

import threading

import ovixbase
from sim_world import PIN

THREADS = 16
ROUNDS = 12
UNKNOWN_KEY = "9" * 20  # no invoice of type 4 has it: 6A88


def test_sixteen_threads_share_one_library(token: ovixbase.Token) -> None:
    token.check_pin(PIN)
    token.select_type(4)
    failures: list[str] = []
    start = threading.Barrier(THREADS)

    def work(index: int) -> None:
        start.wait()
        for round_number in range(ROUNDS):
            try:
                if (index + round_number) % 2:
                    assert len(token.random(16)) == 16
                    assert "pin_checked" in token.status().names
                else:
                    try:
                        token.void(UNKNOWN_KEY)
                    except ovixbase.TokenRefused as refused:
                        assert (refused.status, refused.last_error) == (0x6A88, "096a88"), str(refused)
                    else:
                        raise AssertionError("an unknown key was voided")
            except Exception as error:  # noqa: BLE001 - every thread's failure is reported
                failures.append(f"thread {index}, round {round_number}: {error!r}")

    threads = [threading.Thread(target=work, args=(index,)) for index in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
