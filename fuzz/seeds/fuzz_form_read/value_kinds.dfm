object Form1: TForm
  Caption = 'it''s '#65'B'#13#10
    + ' joined'
  ClientWidth = $1B
  ClientHeight = +20
  Font.Style = [fsBold, fsItalic]
  Font.Height = -11
  Visible = False
  object Image1: TImage
    Left = -3
    Width = 8
    Height = 6
    Stretch = True
  end
  inherited Button1: TBI_basebutton [0]
    Left = 2
    Tag = -$7F
  end
  object TImage
    Picture.Data = {
      07544269746D6170
      00000000}
  end
end
