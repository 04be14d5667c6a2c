; SETTICK N: sets the BIOS tick count to N, so that the bridge tests know the request id
; BRAXMOOR.EXE picks next.

bits 16
cpu 286
org 100h

start:
        cld
        call TerminateTail
        call ReadNumber
        jc .fail
        push 40h
        pop es
        cli
        mov [es:6Ch], ax
        mov word [es:6Eh], 0
        sti
        mov ax, 4C00h
        int 21h
.fail:
        mov ax, 4C01h
        int 21h

%include "tail.inc"
