; SCRDUMP FILE: writes the DOS text screen to FILE for the bridge tests: the 4000 bytes of
; B800:0000, then the cursor's column, row, end and start scan lines and the tick count from the
; BIOS data area.
; When the key feeder is resident, what it recorded follows (see keyfeed.asm).

bits 16
cpu 286
org 100h

start:
        cld
        call TerminateTail
        call NextWord           ; the file name
        jc fail
        mov ah, 3Ch
        xor cx, cx
        int 21h
        jc fail
        mov bx, ax
        push ds
        push 0B800h
        pop ds
        xor dx, dx
        mov cx, 4000
        mov ah, 40h
        int 21h
        push 40h
        pop ds
        mov dx, 50h
        mov cx, 2
        mov ah, 40h
        int 21h
        mov dx, 60h
        mov cx, 2
        mov ah, 40h
        int 21h
        mov dx, 6Ch
        mov cx, 4
        mov ah, 40h
        int 21h
        pop ds
        ; The feeder is found through the timer vector it hooked: its signature at offset 103h.
        push bx
        mov ax, 351Ch
        int 21h
        pop bx
        cmp word [es:103h], 'KF'
        jne .close
        cmp word [es:105h], 'D1'
        jne .close
        mov cx, [es:107h]       ; the length of its record area, which starts at [109h]
        mov dx, [es:109h]
        push ds
        push es
        pop ds
        mov ah, 40h
        int 21h
        pop ds
.close:
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
fail:
        mov ax, 4C01h
        int 21h

%include "tail.inc"
