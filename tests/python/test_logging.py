"""The core's log events reach Python's logging: loggers quor.<target>, levels
mapped, fields in the record; nothing is made when no handler would take it."""
import json
import logging
import sys
import threading

import ecdsa
import pytest

import quor
from node_standin import Reply, ThreadedNodeStandIn
from quor.chain import Action, push_action
from quor.crypto import PrivateKey

TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
LOGGERS = ["quor", "quor.bytestream", "quor.types.antelopevalue", "quor.abi.serializer", "quor.chain"]


class Capture(logging.Handler):
    def __init__(self, level=logging.NOTSET):
        super().__init__(level)
        self.records = []

    def emit(self, record):
        self.records.append(record)

    def take(self):
        records, self.records = self.records, []
        return records


@pytest.fixture
def quor_logger():
    """The "quor" logger cut off from the root, with every quor logger's level
    and handlers restored after. pytest also attaches its handlers to loggers
    that do not propagate, as each test starts: see only()."""
    loggers = [logging.getLogger(name) for name in LOGGERS]
    saved = [(lg, lg.level, lg.propagate, list(lg.handlers)) for lg in loggers]
    top = loggers[0]
    top.propagate = False
    for lg in loggers:
        lg.setLevel(logging.NOTSET)
    yield top
    for lg, level, propagate, handlers in saved:
        lg.setLevel(level)
        lg.propagate = propagate
        lg.handlers[:] = handlers
    logging.disable(logging.NOTSET)


@pytest.fixture
def made_records():
    """Counts every LogRecord made while the test runs."""
    made = []
    previous = logging.getLogRecordFactory()

    def factory(*args, **kwargs):
        record = previous(*args, **kwargs)
        made.append(record)
        return record

    logging.setLogRecordFactory(factory)
    yield made
    logging.setLogRecordFactory(previous)


def only(logger, *handlers):
    """Leaves `logger` with exactly `handlers`."""
    logger.handlers[:] = handlers


def encode_and_decode():
    action = Action("eosio.token", "transfer", ("alice", "active"), TRANSFER)
    assert action.decode_data() == TRANSFER


def test_records_carry_target_level_fields_and_spans(quor_logger):
    capture = Capture()
    only(quor_logger, capture)
    quor_logger.setLevel(5)
    encode_and_decode()
    records = capture.take()
    by_logger = {r.name for r in records}
    assert by_logger == {"quor.abi.serializer", "quor.types.antelopevalue", "quor.bytestream"}
    assert {(r.levelno, r.levelname) for r in records} == {(5, "TRACE"), (10, "DEBUG"), (20, "INFO")}

    # A span's entry: its name and fields, in the message and in the record.
    entry = next(r for r in records if r.getMessage().startswith("encode_variant_ typename=transfer"))
    assert entry.name == "quor.abi.serializer" and entry.levelno == logging.INFO
    assert entry.typename == "transfer"
    assert entry.object == '{"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"}'
    assert entry.spans == ()
    # An event with fields only: they make its message; it knows its spans
    # and their fields.
    inner = next(r for r in records if r.getMessage() == "rtype=asset ftype=asset")
    assert (inner.rtype, inner.ftype, inner.levelno) == ("asset", "asset", logging.DEBUG)
    assert inner.spans == ("encode_variant_", "encode_variant_")
    assert inner.object == '"1.0000 EOS"'
    # A trace event of the byte stream inside a decoding span.
    read = next(r for r in records if r.name == "quor.bytestream")
    assert read.getMessage().startswith("read 8 bytes - hex: ")
    assert read.spans == ("from_bin",) and read.typename == "Name"
    # The caller's line, as for records of Python code.
    assert {r.filename for r in records} == {"test_logging.py"}
    assert {r.funcName for r in records} == {"encode_and_decode"}


def test_nothing_is_made_without_a_handler(quor_logger, made_records, capfd):
    only(quor_logger)
    quor_logger.setLevel(5)
    encode_and_decode()
    quor_logger.addHandler(logging.NullHandler())
    encode_and_decode()
    assert made_records == []
    assert capfd.readouterr() == ("", "")
    # A handler whose level is above every event takes none of them.
    quor_logger.addHandler(Capture(logging.ERROR))
    encode_and_decode()
    assert made_records == []


def test_level_changes_take_effect_at_once(quor_logger, made_records):
    capture = Capture()
    only(quor_logger, capture)
    quor_logger.setLevel(logging.WARNING)
    encode_and_decode()
    assert capture.take() == []

    quor_logger.setLevel(logging.DEBUG)
    encode_and_decode()
    records = capture.take()
    assert records and min(r.levelno for r in records) == logging.DEBUG

    logging.disable(logging.CRITICAL)
    encode_and_decode()
    assert capture.take() == []
    logging.disable(logging.NOTSET)

    # One target's own level, the others left at WARNING.
    quor_logger.setLevel(logging.WARNING)
    logging.getLogger("quor.types.antelopevalue").setLevel(logging.INFO)
    encode_and_decode()
    records = capture.take()
    assert records and {(r.name, r.levelno) for r in records} == {("quor.types.antelopevalue", logging.INFO)}

    logging.getLogger("quor.types.antelopevalue").setLevel(logging.NOTSET)
    made_records.clear()
    encode_and_decode()
    assert capture.take() == [] and made_records == []


def test_a_handler_on_the_root_takes_records_through_propagation(quor_logger):
    capture = Capture()
    root = logging.getLogger()
    quor_logger.propagate = True
    quor_logger.setLevel(logging.INFO)
    root.addHandler(capture)
    try:
        encode_and_decode()
    finally:
        root.removeHandler(capture)
    assert capture.records and {r.levelno for r in capture.records} == {logging.INFO}


@pytest.fixture
def node():
    secret = bytes(PrivateKey.eosio_dev())[1:]
    public = ecdsa.SigningKey.from_string(secret, curve=ecdsa.SECP256k1).get_verifying_key().to_string("compressed")
    with ThreadedNodeStandIn() as standin:
        standin.serve_chain(CHAIN_ID, public)
        yield standin


def push(node):
    return push_action(quor.api.APIClient(node.url), "alice", PrivateKey.eosio_dev(), "eosio.token", "transfer",
                       TRANSFER)


def test_push_action_logs_the_push_the_trace_and_the_console(quor_logger, node):
    capture = Capture()
    logging.getLogger("quor.chain").addHandler(capture)
    quor_logger.setLevel(5)
    assert push(node) is None
    chain = capture.records
    assert [(r.name, r.levelname) for r in chain] == [("quor.chain", level) for level in ("DEBUG", "TRACE", "DEBUG", "DEBUG")]
    messages = [r.getMessage() for r in chain]
    assert messages[0] == 'PUSH ACTION: alice eosio.token transfer {"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"}'
    assert messages[1].startswith('parse trace: {\n  "transaction_id": "')
    reply = json.loads(messages[1].removeprefix("parse trace: "))
    assert reply["processed"]["action_traces"][0]["console"] == "eosio.token::transfer ran"
    assert messages[2:] == [f"Console output for tx: {reply['transaction_id']}", 'line="eosio.token::transfer ran"']
    assert chain[3].line == '"eosio.token::transfer ran"'
    # Made on the calling thread, though the reply came while it had let go
    # of the interpreter.
    assert {r.thread for r in chain} == {threading.get_ident()}


def test_a_refused_push_logs_warnings(quor_logger, node):
    node.reply("/v1/chain/push_transaction", 400, {"error": {
        "what": "assertion failure", "details": [{"message": "100%s overdrawn\r\nbalance"}]}})
    capture = Capture(logging.WARNING)
    only(quor_logger, capture)
    with pytest.raises(ValueError) as e:
        push(node)
    assert str(e.value) == 'Nodeos error: "assertion failure"\n"100%s overdrawn\\r\\nbalance"'
    assert [(r.levelno, r.getMessage(), r.__dict__.get("line")) for r in capture.records] == [
        (logging.WARNING, "no transaction ID in nodeos log", None),
        (logging.WARNING, 'line="assertion failure"', '"assertion failure"'),
        (logging.WARNING, 'line="100%s overdrawn\\r\\nbalance"', '"100%s overdrawn\\r\\nbalance"'),
    ]


def test_a_failing_filter_is_reported_and_the_call_goes_on(quor_logger, monkeypatch):
    class Broken(logging.Filter):
        def filter(self, record):
            raise ZeroDivisionError("filter")

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    quor_logger.addHandler(Capture())
    quor_logger.setLevel(logging.INFO)
    # A logger's filters see the records logged to it, not those passed up.
    serializer = logging.getLogger("quor.abi.serializer")
    serializer.addFilter(broken := Broken())
    try:
        encode_and_decode()
    finally:
        serializer.removeFilter(broken)
    assert reported and all(isinstance(u.exc_value, ZeroDivisionError) for u in reported)
    assert "forwarding a quor log event" in reported[0].err_msg


def test_a_handler_that_calls_quor_does_not_loop(quor_logger):
    class Decoding(Capture):
        def emit(self, record):
            super().emit(record)
            Action("eosio.token", "transfer", ("alice", "active"), TRANSFER).decode_data()

    handler = Decoding()
    only(quor_logger, handler)
    quor_logger.setLevel(logging.DEBUG)
    encode_and_decode()
    plain = Capture()
    quor_logger.removeHandler(handler)
    quor_logger.addHandler(plain)
    encode_and_decode()
    # The quor calls made by the handler logged nothing of their own.
    assert len(handler.records) == len(plain.records) > 0
