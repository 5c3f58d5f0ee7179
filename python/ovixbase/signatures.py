"""The argument and result types of every export, as include/ovixbase.h declares them.

`const char *` is `c_char_p`, which takes `bytes`. A `char *` is `POINTER(c_char)`: the
library may write through it (output buffers, and OX_RestoreHYM normalises its code in
place), so it takes only a buffer of the caller's, never an immutable `bytes`.
"""

from ctypes import POINTER, c_char, c_char_p, c_int, c_ubyte, c_uint, c_ulong
from typing import Any

Text = c_char_p
Buffer = POINTER(c_char)
Block = POINTER(c_char_p)
Bytes = POINTER(c_ubyte)

# Each export's plain name: its argument types and its result type.
SIGNATURES: dict[str, tuple[tuple[Any, ...], Any]] = {
    # C linkage
    "OX_GetLastErr": ((Buffer,), c_int),
    "OX_FreeMemory": ((Block,), None),
    "OX_OpenApp": ((c_int, Buffer), c_int),
    "OX_CloseApp": ((), c_int),
    "OX_CheckPIN": ((Text,), c_int),
    "OX_ModifyPIN": ((Text, Text), c_int),
    "OX_GetRand": ((c_int, Buffer), c_int),
    "OX_GetClock": ((Buffer,), c_int),
    "OX_GetCurStatus": ((Buffer,), c_int),
    "OX_SetClock": ((c_int, Text), c_int),
    "OX_MakeoutInvo": ((c_int, Text, Buffer), c_int),
    "OX_QueryInvo": ((c_int, Text, c_int, Block), c_int),
    "OX_BlankoutInvo": ((Text,), c_int),
    "OX_SignInvo": ((c_int, Text), c_int),
    "OX_UpdateInvoType": ((c_int, c_int, c_int, Text), c_int),
    "OX_QueryInvoType": ((Buffer,), c_int),
    "OX_SelectInvoType": ((c_int, Buffer), c_int),
    "OX_WriteInvoSection": ((c_int, c_int, Text), c_int),
    "OX_QueryInvoSection": ((c_int, Buffer), c_int),
    "OX_DeleteUnusedInvoSection": ((c_int, c_int, Text), c_int),
    "OX_WriteManageData": ((c_int, Text), c_int),
    "OX_SendManageData": ((c_int, Text, Text), c_int),
    "OX_ReadManageData": ((c_int, Buffer), c_int),
    "OX_ReadLastDeclareDate": ((c_int, Buffer), c_int),
    "OX_QuerySummary": ((Buffer,), c_int),
    "OX_UpdateUploadInfo": ((c_int, Text), c_int),
    "OX_UpdateStockInfo": ((c_int, Text), c_int),
    "OX_WriteCommonData": ((Text,), c_int),
    "OX_ReadCommonDataIndex": ((Buffer,), c_int),
    "OX_ReadCommonData": ((Text, Buffer), c_int),
    "OX_ClientExeSafeCmd": ((Text,), c_int),
    "OX_ClientGenerateInsideAuth": ((Text, Buffer), c_int),
    "OX_ClientUpdateKey": ((Text,), c_int),
    "OX_DataEnDecrypt": ((c_int, Text, Block), c_int),
    "OX_DataEnDecryptEx": ((c_int, Bytes, c_uint, Bytes, POINTER(c_uint)), c_int),
    "OX_MD5": ((c_int, Text, Buffer), c_int),
    "OX_Asc2Hex": ((Text, c_uint, Buffer), c_int),
    "OX_Hex2Asc": ((Text, Buffer), c_int),
    "OX_Int2Hex": ((Text, c_uint, Buffer), c_int),
    "OX_Hex2Int": ((Text, Buffer), c_char_p),
    # C++ linkage: every text a char *, every byte an unsigned char
    "OX_GetExeResult": ((Buffer,), c_int),
    "OX_ExeSafeCmd": ((Bytes, c_ulong, Bytes, c_ulong, c_ubyte), c_int),
    "OX_UpdateKey": ((Buffer, Buffer), c_int),
    "OX_UnlockPIN": ((), c_int),
    "OX_DeleteData": ((c_ubyte, Buffer), c_int),
    "OX_SetAddr": ((Buffer, c_int, Buffer), None),
    "OX_DisconnectProxy": ((), None),
    "OX_CheckProxy": ((c_ubyte,), c_int),
    "OX_CheckDisk": ((Buffer,), c_int),
    "OX_NetRequestInsideAuth": ((Buffer, Buffer), c_int),
    "OX_NetCheckInsideAuth": ((Buffer, Buffer, Buffer, Buffer), c_int),
    "OX_NetIssueUpdateKey": ((Buffer, Buffer, Buffer, Buffer), c_int),
    "OX_NetGenerateManageMw": ((Buffer, Buffer, Buffer), c_int),
    "OX_NetGenerateManageSafeMw": ((c_ubyte, Buffer, Buffer, Buffer, Buffer), c_int),
    "OX_NetGenerateUpdateInvoTypeMw": ((c_ubyte, c_ubyte, c_ubyte, Buffer, Buffer, Buffer, Buffer), c_int),
    "OX_QueryState": ((Buffer, Buffer), c_int),
    "OX_ChangeState": ((Buffer, c_ubyte, Buffer), c_int),
    "OX_DataEncrypt": ((Buffer, Buffer, Buffer, Buffer, Buffer), c_int),
    "OX_DataDecrypt": ((Buffer, Buffer, Buffer, Buffer, Buffer), c_int),
    "OX_CheckHYM": ((c_ubyte, Buffer), c_int),
    "OX_GetPlainCheck": ((Buffer, Buffer), c_int),
    "OX_RestoreHYM": ((Buffer,) * 8, c_int),
    "OX_VerifyJYM": ((Buffer,) * 7, c_int),
}
