// Docstrings of the Python module, one named constant each, written as the
// standard library's C modules write them: the text signature line (which
// inspect.signature reads), one summary line, then the arguments, the return
// value and the exceptions. Kept apart from the method tables so that a change
// of wording never touches the code around it.
#pragma once

namespace quor::py::doc {

// Modules.

inline constexpr char kQuor[] =
    "Client library for blockchains of the Antelope family.\n"
    "\n"
    "Parse, print and encode the chain's types, encode and decode action data\n"
    "under a contract's ABI, sign with K1 keys, and build, link, sign and send\n"
    "transactions to a node.\n"
    "\n"
    "Submodules: abi (ABI), api (APIClient), chain (PermissionLevel, Action,\n"
    "Transaction, SignedTransaction, push_action), crypto (PublicKey, PrivateKey),\n"
    "time (TimePoint, TimePointSec). Name, __version__ and the preset node\n"
    "clients local, vaulta and jungle live here.\n"
    "\n"
    "Failures raise ValueError (rejected input, encoding, decoding, pushing),\n"
    "RuntimeError (node requests, linking, sending) or TypeError (badly bound\n"
    "arguments), with the whole chain of causes in the message.";

// Module docs carry no signature line; only callables start with the "name(...)\n--\n\n" header
// that inspect reads.
inline constexpr char kAbiModule[] =
    "Contract ABIs: the class ABI.\n"
    "\n"
    "An ABI is a compiled ABI document, used to decode action data with an ABI\n"
    "of the caller's choice.";

// The /v1/... paths named here are what kApiClientGet and kApiClientCall take as their path
// argument, appended to the endpoint.
inline constexpr char kApiModule[] =
    "Node HTTP API: the class APIClient.\n"
    "\n"
    "An APIClient sends requests to a node's /v1/... JSON API and returns the\n"
    "replies as Python objects.";

// The push_action named here is documented in kPushAction. In one call it does what
// Transaction.link and sign followed by SignedTransaction.send do.
inline constexpr char kChainModule[] =
    "Chain objects: PermissionLevel, Action, Transaction, SignedTransaction.\n"
    "\n"
    "Also the function push_action, which builds, links, signs and sends one\n"
    "action in a single call.";

// Text of the module whose two classes exec_crypto in crypto.cpp creates and adds.
inline constexpr char kCryptoModule[] =
    "Keys: PublicKey and PrivateKey in the chain's text and binary forms.";

// The epoch given here is the zero from which TimePoint and TimePointSec count, in the binary
// forms kTimeBytes describes.
inline constexpr char kTimeModule[] =
    "Chain time: TimePoint and TimePointSec.\n"
    "\n"
    "TimePoint counts microseconds, TimePointSec seconds, both in UTC since\n"
    "1970-01-01T00:00:00.";

// Text of the exception class for stopped operations. Since it derives from BaseException, only an
// except clause that names it or BaseException catches it. crypto.cpp's signature_arg is one place
// that stops, on a WebAuthn prefix.
inline constexpr char kInternalError[] =
    "An operation the library does not support stopped (for example a WebAuthn\n"
    "key). Derives from BaseException, so 'except Exception' does not catch it.";

// quor.Name

inline constexpr char kName[] =
    "Name(name)\n--\n\n"
    "The chain's 64-bit name (accounts, actions, permissions, tables).\n"
    "\n"
    "  name\n"
    "    The text form: up to 12 characters of a-z, 1-5 and '.', and an optional\n"
    "    13th of a-j and 1-5, with no trailing '.'.\n"
    "\n"
    "str() gives the text form, bytes() the 8-byte little-endian binary form.\n"
    "Compares equal to another Name of the same value and to the exact same\n"
    "text; unhashable; not ordered.\n"
    "\n"
    "Raises TypeError if name is not a str, and ValueError if it is no valid\n"
    "name (\"Name is longer than 13 characters: ...\" or \"Name not properly\n"
    "normalized ...\").";

// Eight bytes follow from the name rules in kName: 12 characters of 5 bits and a 13th of 4 bits
// make 12 * 5 + 4 = 64 bits.
inline constexpr char kNameBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the name's binary form: its 64-bit value, 8 bytes little-endian.";

// quor.abi.ABI

inline constexpr char kAbi[] =
    "ABI(abi_definition)\n--\n\n"
    "A contract's ABI, compiled and validated.\n"
    "\n"
    "  abi_definition\n"
    "    The JSON text of an ABI document, version \"eosio::abi/1.x\".\n"
    "\n"
    "The compiled ABI is used only where it is passed, for example to\n"
    "Action.decode_data_with_abi(); it is never added to the built-in ones.\n"
    "\n"
    "Raises TypeError if abi_definition is not a str, and ValueError if the\n"
    "document is rejected (not JSON, not an ABI, an unsupported version, a\n"
    "failed validation), with the chain of causes in the message.";

// quor.api.APIClient

inline constexpr char kApiClient[] =
    "APIClient(endpoint)\n--\n\n"
    "A client of a node's HTTP JSON API.\n"
    "\n"
    "  endpoint\n"
    "    The node's base URL, http:// or https://; trailing '/' are dropped.\n"
    "\n"
    "Building a client opens no connection. One client may be used from\n"
    "several threads; its connections are reused across requests. Requests\n"
    "time out after 10 seconds of connecting and 60 seconds in all; replies are\n"
    "read up to 10 MiB.\n"
    "\n"
    "Raises TypeError if endpoint is not a str.";

// The "$self" in the signature line marks the bound instance, so inspect.signature(client.get)
// shows only (path).
inline constexpr char kApiClientGet[] =
    "get($self, path)\n--\n\n"
    "Send a GET request and return the node's JSON reply as Python objects.\n"
    "\n"
    "  path\n"
    "    Appended to the endpoint, for example \"/v1/chain/get_info\".\n"
    "\n"
    "Raises RuntimeError \"HTTP error: ...\" when the node answers with an error\n"
    "status or cannot be reached, and ValueError \"JSON error: ...\" when the\n"
    "reply is no valid JSON.";

// params is turned into JSON before any request is made, so a conversion failure raises ValueError
// with nothing sent. Request and reply failures raise as kApiClientGet describes.
inline constexpr char kApiClientCall[] =
    "call($self, path, params)\n--\n\n"
    "Send params as a JSON POST request and return the node's reply.\n"
    "\n"
    "  path\n"
    "    Appended to the endpoint, for example \"/v1/chain/get_table_rows\".\n"
    "  params\n"
    "    Any object that converts to JSON: dict, list, tuple, set, str, int,\n"
    "    float, bool, None, mappings, sequences and dataclasses.\n"
    "\n"
    "The reply comes back as Python objects.\n"
    "\n"
    "Raises ValueError when params cannot become JSON (nothing is sent), and\n"
    "otherwise as get().";

// quor.chain.PermissionLevel

inline constexpr char kPermissionLevel[] =
    "PermissionLevel(actor, permission)\n--\n\n"
    "An authorisation: an account and one of its permissions, as actor@permission.\n"
    "\n"
    "  actor\n"
    "    The account's name.\n"
    "  permission\n"
    "    The permission's name, for example \"active\".\n"
    "\n"
    "str() gives \"actor@permission\", bytes() the 16-byte binary form. Compares\n"
    "equal to a PermissionLevel of the same names, to the tuple (actor,\n"
    "permission) and to the dict {\"actor\": ..., \"permission\": ...}; unhashable.\n"
    "\n"
    "Raises TypeError if an argument is not a str, and ValueError if it is no\n"
    "valid name.";

// A static constructor that accepts fewer kinds than comparison does. kPermissionLevel lets a
// PermissionLevel compare equal to a dict, yet a dict given to from_py raises ValueError.
inline constexpr char kPermissionLevelFromPy[] =
    "from_py(other)\n--\n\n"
    "Return a new PermissionLevel made from a PermissionLevel or a tuple of two str.\n"
    "\n"
    "  other\n"
    "    A PermissionLevel (copied) or a tuple (actor, permission).\n"
    "\n"
    "Raises ValueError \"Cannot create PermissionLevel from object: ...\" for any\n"
    "other kind of object (a dict or a list included), and ValueError when a\n"
    "text is no valid name.";

// Sixteen bytes: the actor's 8-byte name value, then the permission's, each in the little-endian
// form kNameBytes describes.
inline constexpr char kPermissionLevelBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the binary form: the actor's and the permission's 8-byte values.";

// Property docs, like this one and the next, carry no signature line; each is a single sentence
// shown by help() on the attribute.
inline constexpr char kPermissionLevelActor[] = "The actor's name as a str.";
inline constexpr char kPermissionLevelPermission[] = "The permission's name as a str.";

// quor.chain.Action

inline constexpr char kAction[] =
    "Action(account, name, authorization, data)\n--\n\n"
    "One contract action with its authorisations and its encoded arguments.\n"
    "\n"
    "  account\n"
    "    The contract's account name.\n"
    "  name\n"
    "    The action's name.\n"
    "  authorization\n"
    "    A PermissionLevel, a tuple (actor, permission), or a list of either.\n"
    "  data\n"
    "    The arguments: bytes are taken as already encoded; any other object is\n"
    "    converted to JSON and encoded under the contract's built-in ABI\n"
    "    (eosio, eosio.token, core.vaulta).\n"
    "\n"
    "bytes() gives the action's binary form. Compares equal to an Action with\n"
    "the same fields, to its to_dict() and to its decoded() result;\n"
    "unhashable.\n"
    "\n"
    "Raises TypeError if account or name is not a str; ValueError\n"
    "\"invalid value for PermissionLevel: 23\" for an authorization of no\n"
    "accepted kind; ValueError for an invalid name; ValueError \"ABI error: ...\"\n"
    "when data cannot be encoded (for example a contract without a built-in\n"
    "ABI).";

// Decodes with the contract's built-in ABI only; for any other contract, decode_data_with_abi is
// the path. kAction states that an Action compares equal to this result.
inline constexpr char kActionDecoded[] =
    "decoded($self)\n--\n\n"
    "Return the action as a dict with its arguments decoded.\n"
    "\n"
    "The keys are \"account\", \"name\", \"authorization\" (a list of dicts with\n"
    "\"actor\" and \"permission\") and \"data\" (the decoded arguments), decoded\n"
    "under the contract's built-in ABI.\n"
    "\n"
    "Raises ValueError when the data cannot be decoded.";

// Returns only the data part of what decoded() returns, under the same built-in ABI and with the
// same ValueError.
inline constexpr char kActionDecodeData[] =
    "decode_data($self)\n--\n\n"
    "Return the action's arguments decoded under the contract's built-in ABI.\n"
    "\n"
    "Raises ValueError when the data cannot be decoded.";

// The ABI object is used for this call only; kAbi states that a compiled ABI is never added to the
// built-in ones.
inline constexpr char kActionDecodeDataWithAbi[] =
    "decode_data_with_abi($self, abi)\n--\n\n"
    "Return the action's arguments decoded under the given ABI.\n"
    "\n"
    "  abi\n"
    "    A quor.abi.ABI that describes the action's contract.\n"
    "\n"
    "Raises TypeError if abi is not an ABI, and ValueError when the data cannot\n"
    "be decoded.";

// The data becomes lowercase hex, so the bytes 0x0A 0xFF read "0aff". Since no ABI is involved,
// this is the form that cannot fail to decode.
inline constexpr char kActionToDict[] =
    "to_dict($self)\n--\n\n"
    "Return the action as a dict with its data as lowercase hexadecimal text.\n"
    "\n"
    "The keys are \"account\", \"name\", \"authorization\" (a list of dicts with\n"
    "\"actor\" and \"permission\") and \"data\". Needs no ABI and does not fail.";

// The same bytes the chain packs for one action, in the order account, name, authorizations, data.
inline constexpr char kActionBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the action's binary form (account, name, authorizations, data).";

inline constexpr char kActionAccount[] = "The contract's account name as a str.";
inline constexpr char kActionName[] = "The action's name as a str.";
// Each read builds a new list, so changing the returned list leaves the action unchanged.
inline constexpr char kActionAuthorization[] = "A new list of the action's PermissionLevel objects, in order.";
inline constexpr char kActionData[] = "The encoded arguments as bytes.";

// quor.chain.push_action

inline constexpr char kPushAction[] =
    "push_action(client, actor, signing_key, contract, action, args)\n--\n\n"
    "Build, link, sign and send one action; return None.\n"
    "\n"
    "  client\n"
    "    The quor.api.APIClient of the node.\n"
    "  actor\n"
    "    The account that authorises the action, with its permission \"active\".\n"
    "  signing_key\n"
    "    The quor.crypto.PrivateKey that signs the transaction.\n"
    "  contract\n"
    "    The contract's account name; its ABI must be built in.\n"
    "  action\n"
    "    The action's name.\n"
    "  args\n"
    "    The action's arguments, any object that converts to JSON.\n"
    "\n"
    "The console output of the node's trace goes to the library's log.\n"
    "\n"
    "Raises TypeError for a client or key of the wrong class, and ValueError for\n"
    "an invalid name, arguments that cannot be encoded, or a push that fails\n"
    "(including the node's own description of the failure).";

// quor.chain.Transaction

inline constexpr char kTransaction[] =
    "Transaction(tx)\n--\n\n"
    "A transaction: its header fields and actions.\n"
    "\n"
    "  tx\n"
    "    A dict in the chain's JSON form of a transaction (\"expiration\",\n"
    "    \"ref_block_num\", \"ref_block_prefix\", \"max_net_usage_words\",\n"
    "    \"max_cpu_usage_ms\", \"delay_sec\", \"context_free_actions\", \"actions\",\n"
    "    \"transaction_extensions\"); missing members are zero or empty.\n"
    "\n"
    "A new transaction is unlinked: link() fills in the reference block, the\n"
    "expiration and the chain id from a node, then sign() signs it. bytes()\n"
    "gives its binary form.\n"
    "\n"
    "Raises ValueError when tx is rejected (for example \"unknown field: ...\").";

// Worked case: a head block time of 12:00:00 gives an expiration of 12:02:00. When linking fails
// midway, the fields set before the failing step keep their new values.
inline constexpr char kTransactionLink[] =
    "link($self, client)\n--\n\n"
    "Link the transaction to a node's chain, in place; return None.\n"
    "\n"
    "  client\n"
    "    The quor.api.APIClient of the node.\n"
    "\n"
    "Reads /v1/chain/get_info: sets ref_block_num and ref_block_prefix from the\n"
    "last irreversible block, the expiration to 120 seconds after the head\n"
    "block time, and keeps the chain id and the client for sign() and send().\n"
    "Linking again replaces them. The object is held exclusively meanwhile.\n"
    "\n"
    "Raises TypeError if client is not an APIClient, and RuntimeError when the\n"
    "node cannot be read or its reply lacks what linking needs (fields set\n"
    "before the failing step stay set).";

// The signed digest is SHA-256 over chain id, packed transaction and 32 zero bytes.
// PrivateKey.sign_digest on that digest returns the same text, as its own docstring states.
inline constexpr char kTransactionSign[] =
    "sign($self, key)\n--\n\n"
    "Sign the linked transaction and return a new SignedTransaction.\n"
    "\n"
    "  key\n"
    "    The quor.crypto.PrivateKey (K1) to sign with.\n"
    "\n"
    "The signature is deterministic (RFC 6979) and canonical, over SHA-256 of\n"
    "the chain id, the binary transaction and 32 zero bytes. This transaction\n"
    "is not changed.\n"
    "\n"
    "Raises TypeError if key is not a PrivateKey, and ValueError when signing\n"
    "fails (\"unlinked transaction: cannot sign transaction\" before link()).";

// The chain id and client that link() keeps are not part of the dict, so to_dict() of a linked and
// of an unlinked transaction can be equal.
inline constexpr char kTransactionToDict[] =
    "to_dict($self)\n--\n\n"
    "Return the transaction's JSON form as a dict.\n"
    "\n"
    "The nine keys are \"expiration\" (text), \"ref_block_num\", \"ref_block_prefix\",\n"
    "\"max_net_usage_words\", \"max_cpu_usage_ms\", \"delay_sec\",\n"
    "\"context_free_actions\" and \"actions\" (action dicts as Action.to_dict()),\n"
    "and \"transaction_extensions\" (tuples of type and hexadecimal data). The\n"
    "chain id and the client of a linked transaction are not included.";

// The bytes here are the same packed form that SignedTransaction.to_dict() gives as hex under
// "packed_trx".
inline constexpr char kTransactionBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the transaction's binary form (the packed transaction).";

inline constexpr char kTransactionExpiration[] =
    "The expiration as a new quor.time.TimePointSec.";
// Only 16 bits are kept: block 70000 gives 70000 - 65536 = 4464.
inline constexpr char kTransactionRefBlockNum[] =
    "The lower 16 bits of the reference block's number, an int.";
// Set by link() from the last irreversible block, together with ref_block_num.
inline constexpr char kTransactionRefBlockPrefix[] =
    "The reference block's prefix (32 bits of its id), an int.";
// Counted in words: a value of 100 allows 100 * 8 = 800 bytes.
inline constexpr char kTransactionMaxNetUsageWords[] =
    "The network usage limit in 8-byte words (0: no limit of its own), an int.";
// Like max_net_usage_words, 0 means the transaction sets no limit of its own.
inline constexpr char kTransactionMaxCpuUsageMs[] =
    "The CPU usage limit in milliseconds (0: no limit of its own), an int.";
inline constexpr char kTransactionDelaySec[] = "The delay in seconds before execution, an int.";
// Like the other list properties, each read builds a new list.
inline constexpr char kTransactionActions[] = "A new list of the transaction's Action objects.";
inline constexpr char kTransactionContextFreeActions[] =
    "A new list of the transaction's context-free Action objects.";
// Each extension is a (type, data) pair; to_dict() shows the same data as hex.
inline constexpr char kTransactionExtensions[] =
    "A new list of the extensions as tuples (type: int, data: bytes).";

// quor.chain.SignedTransaction

inline constexpr char kSignedTransaction[] =
    "A signed transaction, ready to send; made by Transaction.sign().\n"
    "\n"
    "It keeps its own copy of the transaction and of the node client it was\n"
    "linked through, so send() works after those objects are gone. The class\n"
    "cannot be instantiated directly.";

// The reply comes back whatever the HTTP status, so a transaction the node rejects comes back as a
// reply, not an exception. RuntimeError comes only from a failed request.
inline constexpr char kSignedTransactionSend[] =
    "send($self)\n--\n\n"
    "Send the transaction to the node it was linked through; return its reply.\n"
    "\n"
    "Posts to /v1/chain/push_transaction and returns the node's JSON reply as\n"
    "Python objects, whatever its HTTP status.\n"
    "\n"
    "Raises RuntimeError when the request fails.";

// "packed_trx" is the hex of the same bytes that Transaction.__bytes__ returns.
inline constexpr char kSignedTransactionToDict[] =
    "to_dict($self)\n--\n\n"
    "Return the signed transaction's JSON form as a dict.\n"
    "\n"
    "The keys are \"signatures\" (a list of \"SIG_K1_...\" texts), \"compression\"\n"
    "(a bool), \"packed_content_free_data\" and \"packed_trx\" (hexadecimal\n"
    "text; the latter is the transaction's binary form).";

// quor.crypto

inline constexpr char kPublicKey[] =
    "PublicKey(key)\n--\n\n"
    "A public key of type K1 or R1.\n"
    "\n"
    "  key\n"
    "    The key's text: \"PUB_K1_...\", \"PUB_R1_...\" or the legacy \"EOS...\".\n"
    "\n"
    "str() always gives the prefixed form (\"PUB_K1_...\"); bytes() gives 34\n"
    "bytes: the key type (0 for K1, 1 for R1) and the 33-byte compressed point.\n"
    "Compared and hashed by identity.\n"
    "\n"
    "Raises TypeError if key is not a str, ValueError if it is no valid key\n"
    "(a bad Base58 body, a checksum that does not match, a wrong length).\n"
    "WebAuthn keys (\"PUB_WA_...\") are not supported.";

// Used by public_key_methods in crypto.cpp for key_bytes<PublicKey>, which writes the type byte,
// then the data.
inline constexpr char kPublicKeyBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the key's binary form: the key type's byte and the 33 data bytes.";

// The binary form is 1 + 32 = 33 bytes, written by key_bytes<PrivateKey>. Identity comparison
// follows from private_key_slots, which set no comparison or hash slot.
inline constexpr char kPrivateKey[] =
    "PrivateKey(key)\n--\n\n"
    "A private key of type K1 or R1; K1 keys sign transactions.\n"
    "\n"
    "  key\n"
    "    The key's text: \"PVT_K1_...\", \"PVT_R1_...\" or the legacy WIF form.\n"
    "\n"
    "str() and repr() give the prefixed form (\"PVT_K1_...\") and so show the\n"
    "secret in full; bytes() gives 33 bytes: the key type (0 for K1, 1 for R1)\n"
    "and the 32-byte secret. Compared and hashed by identity.\n"
    "\n"
    "Raises TypeError if key is not a str, ValueError if it is no valid key.\n"
    "WebAuthn keys (\"PVT_WA_...\") are not supported.";

// Used by private_key_methods; the bytes object returned holds the secret in full.
inline constexpr char kPrivateKeyBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the key's binary form: the key type's byte and the 32-byte secret.";

// Used by private_key_static_methods, which create_key_type turns into a staticmethod over a
// function bound to the class.
inline constexpr char kPrivateKeyEosioDev[] =
    "eosio_dev()\n--\n\n"
    "Return a new PrivateKey holding the well-known development key.\n"
    "\n"
    "The key is public knowledge: use it only with development chains.";

// quor.time

inline constexpr char kTimePoint[] =
    "TimePoint(dt)\n--\n\n"
    "A point in time with microsecond resolution, in UTC.\n"
    "\n"
    "  dt\n"
    "    A str such as \"2024-05-01T12:30:00.250\", a datetime.datetime (its\n"
    "    wall-clock fields are taken as UTC; tzinfo is ignored), or a tuple\n"
    "    (year, month, day, hour, minute, second, millisecond).\n"
    "\n"
    "str() gives the text form, bytes() the 8-byte little-endian count of\n"
    "microseconds since 1970-01-01T00:00:00. Compares equal to a TimePoint of\n"
    "the same instant, to its exact text and to a naive or UTC datetime of the\n"
    "same instant; unhashable; not ordered.\n"
    "\n"
    "Raises ValueError for a text that does not parse (with the parser's\n"
    "description), for a tuple that is no valid date and time, and for an\n"
    "argument of any other kind.";

// The range follows from a 32-bit unsigned count of seconds: 2^32 s is about 136.1 years, and 1970
// + 136 = 2106.
inline constexpr char kTimePointSec[] =
    "TimePointSec(dt)\n--\n\n"
    "A point in time with second resolution, in UTC, from 1970 to 2106.\n"
    "\n"
    "  dt\n"
    "    A str such as \"2024-05-01T12:30:00\", a datetime.datetime (its\n"
    "    wall-clock fields are taken as UTC; tzinfo and microseconds are\n"
    "    ignored), or a tuple (year, month, day, hour, minute, second).\n"
    "\n"
    "str() gives the text form, bytes() the 4-byte little-endian count of\n"
    "seconds since 1970-01-01T00:00:00. Compares equal to a TimePointSec of\n"
    "the same instant, to its exact text and to a naive or UTC datetime of the\n"
    "same instant; unhashable; not ordered.\n"
    "\n"
    "Raises ValueError for a text that does not parse, for a tuple that is no\n"
    "valid date and time, for an instant outside the 32-bit range, and for an\n"
    "argument of any other kind.";

// Shared by both time classes: 8 bytes of microseconds for TimePoint and 4 bytes of seconds for
// TimePointSec.
inline constexpr char kTimeBytes[] =
    "__bytes__($self)\n--\n\n"
    "Return the binary form: the count since 1970-01-01T00:00:00, little-endian.";

// The result is timezone-aware, unlike the naive datetimes the constructors also accept.
inline constexpr char kTimeToDatetime[] =
    "to_datetime($self)\n--\n\n"
    "Return the same instant as a datetime.datetime with tzinfo timezone.utc.";

// These field docs serve both time classes; the fields are read in UTC, as the constructors take
// wall-clock fields as UTC.
inline constexpr char kTimeYear[] = "The year in UTC, an int.";
inline constexpr char kTimeMonth[] = "The month in UTC, an int from 1 to 12.";
inline constexpr char kTimeDay[] = "The day of the month in UTC, an int from 1 to 31.";
inline constexpr char kTimeHour[] = "The hour in UTC, an int from 0 to 23.";
inline constexpr char kTimeMinute[] = "The minute, an int from 0 to 59.";
// The range stops at 59.
inline constexpr char kTimeSecond[] = "The second, an int from 0 to 59.";
// Only milliseconds are shown, although a TimePoint counts microseconds.
inline constexpr char kTimeMilli[] = "The milliseconds within the second, an int from 0 to 999.";

}  // namespace quor::py::doc
